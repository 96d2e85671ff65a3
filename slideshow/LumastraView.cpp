#include "slideshow/LumastraView.h"

#include <cstdint>
#include <utility>

#include "fetch/DownloadWorker.h"
#include "fetch/PictureFiles.h"
#include "fetch/PictureTable.h"
#include "platform/afx/WinApp.h"
#include "resources/Resource.h"
#include "slideshow/private/TestHooks.h"

namespace {
// The program never changes it; tests that must decide themselves when WM_PICTURE_READY arrives
// set their own for a while.
slideshow::hooks::WorkerStarter g_startWorker = &StartDownloadWorker;

constexpr UINT_PTR kPaceTimer = 1;
constexpr UINT kPaneId = 1000;
constexpr DWORD kSlow = 60000;
constexpr DWORD kMedium = 10000;
constexpr DWORD kFast = 1000;
}  // namespace

IMPLEMENT_DYNCREATE(CLumastraView, CView)

BEGIN_MESSAGE_MAP(CLumastraView, CView)
  ON_WM_TIMER()
  ON_COMMAND(ID_SPEED_FAST, OnSpeedFast)
  ON_COMMAND(ID_SPEED_MEDIUM, OnSpeedMedium)
  ON_COMMAND(ID_SPEED_SLOW, OnSpeedSlow)
  ON_MESSAGE(WM_PICTURE_READY, OnPictureReady)
  ON_WM_CREATE()
  ON_WM_SIZE()
  ON_WM_ERASEBKGND()
  ON_WM_LBUTTONDOWN()
  ON_WM_RBUTTONDOWN()
  ON_WM_SETFOCUS()
END_MESSAGE_MAP()

CLumastraView::CLumastraView()
    : m_nPicture(1), m_nInterval(kFast), m_bTimerDone(FALSE), m_bPictureReady(FALSE) {}

// Neither the timer (it ends with the window) nor a running worker is touched: the worker's
// last message to a window that is gone is simply dropped.
CLumastraView::~CLumastraView() {
  if (m_wndPicture.GetSafeHwnd()) m_wndPicture.DestroyWindow();
}

// The first call starts the first worker. A repeated one (a new or opened document over the
// running show) only restarts the count: the worker under way, or the one the next step starts,
// is the only one there may be, because both picture files have fixed names. The first call is
// the only one that finds the show idle: no pace timer running and neither flag set. In every
// later state the timer runs or a flag is set (a step always restarts the timer), and the timer
// is restarted below anyway, so stopping it first to learn whether it ran changes nothing.
void CLumastraView::OnInitialUpdate() {
  CView::OnInitialUpdate();
  const BOOL bTimerRan = KillTimer(kPaceTimer);
  if (!bTimerRan && !m_bTimerDone && !m_bPictureReady) g_startWorker(GetSafeHwnd(), m_nPicture);
  StartPaceTimer();
}

void CLumastraView::OnActivateView(BOOL bActivate, CView* pActivateView, CView* pDeactiveView) {
  CView::OnActivateView(bActivate, pActivateView, pDeactiveView);
  if (m_wndPicture.GetSafeHwnd() && m_wndPicture.IsWindow()) m_wndPicture.DoRealizePalette(TRUE, TRUE);
}

void CLumastraView::OnDraw(CDC*) {}

// The stop comes first: the step may start a fresh count, which a later stop would cancel.
void CLumastraView::OnTimer(UINT) {
  m_bTimerDone = TRUE;
  StopPaceTimer();
  ShowNextIfReady();
}

// From here on the show goes on from the index actually fetched, so a skipped address is never
// shown and the show never goes back.
LRESULT CLumastraView::OnPictureReady(WPARAM wParam, LPARAM) {
  m_nPicture = static_cast<int>(static_cast<std::int32_t>(wParam));
  m_bPictureReady = TRUE;
  ShowNextIfReady();
  return 0;
}

void CLumastraView::OnSpeedSlow() {
  m_nInterval = kSlow;
  StartPaceTimer();
}

void CLumastraView::OnSpeedMedium() {
  m_nInterval = kMedium;
  StartPaceTimer();
}

void CLumastraView::OnSpeedFast() {
  m_nInterval = kFast;
  StartPaceTimer();
}

// The load runs to completion before the next worker starts, so the worker never writes the
// display file while it is read.
void CLumastraView::ShowNextIfReady() {
  if (!m_bTimerDone || !m_bPictureReady) return;
  m_bTimerDone = FALSE;
  m_bPictureReady = FALSE;
  ShowDisplayFile();
  m_nPicture = NextPictureIndex(m_nPicture);
  g_startWorker(GetSafeHwnd(), m_nPicture);
  StartPaceTimer();
}

void CLumastraView::ShowDisplayFile() {
  CPictureFiles* pFiles = GetPictureFiles();
  if (!pFiles) return;
  const CString strFile = pFiles->GetDisplayFileName();
  m_wndPicture.LoadJPEGFile(strFile);
}

// Identifier 1 every time, so a call while the timer runs replaces it and counts afresh.
void CLumastraView::StartPaceTimer() { SetTimer(kPaceTimer, m_nInterval, nullptr); }

void CLumastraView::StopPaceTimer() { KillTimer(kPaceTimer); }

int CLumastraView::OnCreate(LPCREATESTRUCT lpCreateStruct) {
  if (CView::OnCreate(lpCreateStruct) == -1) return -1;
  if (!m_wndPicture.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 0, 0), this, kPaneId))
    return -1;
  m_wndPicture.SetScrollSizes(MM_TEXT, CSize(0, 0), CSize(0, 0), CSize(0, 0));
  m_wndPicture.SetFitToWindow(TRUE);
  m_wndPicture.SetContentsAlignment(COXScrollWnd::AlignCenter, TRUE);
  m_wndPicture.SetBackgroundColor(RGB(0, 0, 0), TRUE);
  return 0;
}

void CLumastraView::OnSize(UINT, int cx, int cy) {
  Default();
  if (m_wndPicture.IsWindow()) m_wndPicture.MoveWindow(0, 0, cx, cy, TRUE);
}

BOOL CLumastraView::OnEraseBkgnd(CDC*) { return static_cast<BOOL>(Default()); }

// The click asks the application for its web site as Help > Web Site does, by the command: the
// program's application opens it, another (a test's own) has no such command and does nothing.
void CLumastraView::OnLButtonDown(UINT, CPoint) {
  if (CWinApp* pApp = AfxGetApp()) pApp->OnCmdMsg(ID_WEB_SITE, CN_COMMAND, nullptr, nullptr);
  Default();
}

// The view shows nothing of its own and the pane covers it: the keyboard focus that the view is
// given (at every activation of the frame) goes on to the pane, whose keys scroll a picture too
// large for it, as after a click on it.
void CLumastraView::OnSetFocus(CWnd*) {
  if (m_wndPicture.GetSafeHwnd()) m_wndPicture.SetFocus();
}

// A right press does nothing at all, not even the default processing.
void CLumastraView::OnRButtonDown(UINT, CPoint) {}

slideshow::hooks::WorkerStarter slideshow::hooks::SetWorkerStarter(WorkerStarter starter) {
  return std::exchange(g_startWorker, starter ? starter : &StartDownloadWorker);
}
