#include "shell/MainFrm.h"

#include "platform/win/Screen.h"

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
  const RECT room = PrimaryScreen();
  cs.x = room.left;
  cs.y = room.top;
  cs.cx = room.right - room.left;
  cs.cy = room.bottom - room.top;
  return TRUE;
}

// A new resolution, a monitor added or unplugged, another one made primary, a panel that came or
// went: a frame that still has the rectangle it was given covers the primary screen as it is now.
// One that the user moved or sized stays where the user put it, unless it is now wholly off
// every monitor; the view and the picture follow the frame's size either way.
void CMainFrame::OnDisplayChange(UINT, int, int) {
  CRect now;
  GetWindowRect(&now);
  if (IsWherePlaced() || !::MonitorFromRect(&now, MONITOR_DEFAULTTONULL)) {
    const RECT room = PrimaryScreen();
    MoveWindow(&room, TRUE);
  } else {
    RecalcLayout();
  }
}

RECT CMainFrame::PrimaryScreen() {
  RECT desktop{};
  ::GetClientRect(::GetDesktopWindow(), &desktop);
  // Panels and docks keep their part of the screen on Linux desktops: a frame over the whole
  // screen would be partly under them, and with it the picture. The frame takes what they leave.
  RECT area{};
  if (::SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0) && area.right > area.left &&
      area.bottom > area.top)
    return area;
  return desktop;
}
