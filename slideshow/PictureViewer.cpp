#include "slideshow/PictureViewer.h"

BEGIN_MESSAGE_MAP(CPictureViewer, COXImageViewer)
  ON_WM_LBUTTONDOWN()
  ON_WM_RBUTTONDOWN()
END_MESSAGE_MAP()

BOOL CPictureViewer::OnPrepareContextMenu(COXViewerMenu&, CPoint) { return FALSE; }

// The pane covers the whole view, so a press anywhere on the picture is the view's press. It is
// sent, not posted: the view has handled it when this returns. Nothing else happens here; the
// viewer neither scrolls nor zooms on a press.
void CPictureViewer::OnLButtonDown(UINT, CPoint) { ForwardToParent(WM_LBUTTONDOWN); }

void CPictureViewer::OnRButtonDown(UINT, CPoint) { ForwardToParent(WM_RBUTTONDOWN); }

void CPictureViewer::ForwardToParent(UINT message) {
  if (CWnd* pParent = CWnd::FromHandle(GetParent(GetSafeHwnd()))) {
    ::SendMessageA(pParent->GetSafeHwnd(), message, 0, 0);
  }
}
