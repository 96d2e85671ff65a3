#include "shell/MainFrm.h"

IMPLEMENT_DYNCREATE(CMainFrame, CFrameWnd)

BEGIN_MESSAGE_MAP(CMainFrame, CFrameWnd)
  ON_WM_CREATE()
  ON_WM_DISPLAYCHANGE()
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
  const RECT screen = PrimaryScreen();
  cs.x = 0;
  cs.y = 0;
  cs.cx = screen.right - screen.left;
  cs.cy = screen.bottom - screen.top;
  return TRUE;
}

// A new resolution, a monitor unplugged or another one made primary: the frame covers the primary
// screen as it is now, and the view and the picture follow its new size.
void CMainFrame::OnDisplayChange(UINT, int, int) {
  const RECT screen = PrimaryScreen();
  MoveWindow(0, 0, screen.right - screen.left, screen.bottom - screen.top, TRUE);
}

RECT CMainFrame::PrimaryScreen() {
  RECT desktop{};
  ::GetClientRect(::GetDesktopWindow(), &desktop);
  return desktop;
}
