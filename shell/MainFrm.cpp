#include "shell/MainFrm.h"

IMPLEMENT_DYNCREATE(CMainFrame, CFrameWnd)

BEGIN_MESSAGE_MAP(CMainFrame, CFrameWnd)
  ON_WM_CREATE()
END_MESSAGE_MAP()

CMainFrame::CMainFrame() = default;

CMainFrame::~CMainFrame() = default;

int CMainFrame::OnCreate(LPCREATESTRUCT lpCreateStruct) {
  if (CFrameWnd::OnCreate(lpCreateStruct) == -1) return -1;
  return 0;
}

BOOL CMainFrame::PreCreateWindow(CREATESTRUCT& cs) {
  if (!CFrameWnd::PreCreateWindow(cs)) return FALSE;
  // Without FWS_ADDTOTITLE the title stays the frame's own: the document's name never joins it.
  cs.style &= ~static_cast<LONG>(FWS_ADDTOTITLE);
  RECT desktop;
  ::GetClientRect(::GetDesktopWindow(), &desktop);
  cs.x = 0;
  cs.y = 0;
  cs.cx = desktop.right - desktop.left;
  cs.cy = desktop.bottom - desktop.top;
  return TRUE;
}
