#include "platform/afx/FrameWnd.h"

#include <QAction>
#include <QEvent>
#include <QGuiApplication>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QRect>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QWindow>
#include <algorithm>

#include "platform/afx/Document.h"
#include "platform/afx/ResourceImages.h"
#include "platform/afx/Resources.h"
#include "platform/afx/View.h"
#include "platform/afx/WinApp.h"
#include "platform/afx/private/KeyTable.h"
#include "platform/afx/private/WindowSystem.h"
#include "platform/afx/private/WndPrivate.h"
#include "platform/win/Screen.h"
#include "platform/win/Session.h"

IMPLEMENT_DYNCREATE(CFrameWnd, CWnd)

BEGIN_MESSAGE_MAP(CFrameWnd, CWnd)
  ON_WM_CREATE()
  ON_WM_CLOSE()
  ON_WM_DESTROY()
  ON_WM_SIZE()
  ON_WM_SETFOCUS()
  ON_WM_ACTIVATE()
  ON_WM_QUERYENDSESSION()
  ON_WM_ENDSESSION()
END_MESSAGE_MAP()

const CRect CFrameWnd::rectDefault(CW_USEDEFAULT, CW_USEDEFAULT, 0, 0);

namespace {

// The top-level widget of a frame: a main window with the menu bar of the frame's resource, its
// accelerators as window-wide shortcuts (so they work wherever the focus is inside the frame)
// and the frame's icon. Both post WM_COMMAND, as a menu and an accelerator do: the command runs
// after the menu or key handling has finished, so a command that destroys the frame is safe.
class FrameWidget : public QMainWindow, public platform::PlacedWindow {
 public:
  FrameWidget(UINT resourceId, QRect outer, bool fillsScreen)
      : m_hwnd(nullptr), m_outer(outer), m_given(outer), m_fillsScreen(fillsScreen) {
    m_settle.setSingleShot(true);
    m_settle.setInterval(100);
    QObject::connect(&m_settle, &QTimer::timeout, this, [this] { Settled(); });
    platform::WatchConfigureEvents(this, [this] { m_settle.start(); });
    if (const MenuResource* menu = platform::FindMenuResource(resourceId)) {
      for (const MenuItemResource& item : menu->items) AddItem(menuBar(), nullptr, item);
    }
    if (const AcceleratorTableResource* table = platform::FindAcceleratorResource(resourceId)) {
      for (const AcceleratorResource& a : table->entries) AddAccelerator(a);
    }
    const QIcon icon = platform::IconFromResource(resourceId);
    if (!icon.isNull()) setWindowIcon(icon);
  }

  void SetHandle(HWND hwnd) { m_hwnd = hwnd; }
  // Created over the whole primary screen from its top-left corner.
  bool FillsScreen() const { return m_fillsScreen; }

  void Placed(const QRect& outer) override { m_given = outer; }
  // Still the rectangle the program gave it last: a manager that gave it another one (a tiling
  // one), or the user who moved or sized it since, has taken it over.
  bool IsWherePlaced() const { return m_given.isValid() && frameGeometry() == m_given; }

 private:
  // A window manager that is still starting when the frame asks to be mapped can lose that
  // request: openbox took it while it set itself up and never mapped the window, so the frame
  // stayed unmapped (without WM_STATE) for the whole run. Once shown, the frame checks that it
  // reached the screen and asks again until it has; it stops as soon as it is on screen once. A
  // window that is minimized or hidden again is no longer waiting to appear.
  void WatchForMapping() {
    if (m_mappedOnce || m_watching) return;
    m_watching = true;
    QTimer::singleShot(m_retryDelay, this, [this] {
      m_watching = false;
      if (m_mappedOnce || !isVisible() || isMinimized()) return;
      if (IsMapped()) {
        m_mappedOnce = true;
        return;
      }
      MapAgain();
      m_retryDelay = std::min(m_retryDelay * 2, 4000);
      WatchForMapping();
    });
  }

  // On X11 the window server is asked; elsewhere the window system maps what it is given.
  bool IsMapped() const { return platform::IsMappedOnScreen(this).value_or(true); }

  void MapAgain() { platform::AskToMapAgain(this); }

  // The window system's last word on the frame, a short while after the last configure event
  // (a window manager may answer one request with several). Qt takes a size the frame asks for
  // as the widget's at once, and passes over the answer of a window manager that refuses it (a
  // tiling one, one that keeps windows clear of its panel): the window keeps its size, the widget
  // and the view's layout would keep the refused one for good. Here the widget takes its window's
  // size again.
  void Settled() {
    if (!isVisible() || isMinimized()) return;
    const QWindow* window = windowHandle();
    // What the window has already: whatever the answer, the two agree.
    if (window && window->size() != size()) resize(window->size());
  }

  bool m_mappedOnce = false;
  bool m_watching = false;
  int m_retryDelay = 250;  // milliseconds
  QTimer m_settle;

 protected:
  // The window manager's frame is known only once the window is on screen; the outer rectangle
  // asked for is then honoured by giving the client area what the decorations leave. Where the
  // manager put the frame elsewhere (below a panel at the top), the frame ends where the work
  // area ends instead of running off the screen or under a panel at the bottom.
  bool event(QEvent* e) override {
    const QEvent::Type type = e->type();
    // A deferred delete ends the widget inside the base's handler: nothing may follow it.
    if (type != QEvent::Move && type != QEvent::Resize && type != QEvent::Show) return QMainWindow::event(e);
    const bool result = QMainWindow::event(e);
    if (type == QEvent::Show) WatchForMapping();
    if (isVisible()) m_settle.start();
    if (!m_adjusted && m_outer.isValid() && isVisible() && !isMaximized() && !isMinimized()) {
      const QSize margins = frameGeometry().size() - geometry().size();
      if (margins.width() > 0 || margins.height() > 0) {
        m_adjusted = true;
        QSize outer = m_outer.size();
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
          const QRect area = screen->availableGeometry();
          const QPoint at = frameGeometry().topLeft();
          outer = outer.boundedTo(QSize(area.right() - at.x() + 1, area.bottom() - at.y() + 1));
        }
        outer = outer.expandedTo(margins + QSize(1, 1));
        m_given = QRect(frameGeometry().topLeft(), outer);
        resize(outer - margins);
      }
    }
    return result;
  }

 private:
  void Post(UINT command, int code) {
    ::PostMessageA(m_hwnd, WM_COMMAND, static_cast<WPARAM>(command) | (static_cast<WPARAM>(code) << 16), 0);
  }

  void AddItem(QMenuBar* bar, QMenu* parent, const MenuItemResource& item) {
    if (item.IsSeparator()) {
      if (parent) parent->addSeparator();
      return;
    }
    const QString text = QString::fromLatin1(item.text ? item.text : "");
    if (item.IsPopup()) {
      QMenu* popup = parent ? parent->addMenu(text) : bar->addMenu(text);
      popup->setEnabled((item.flags & MF_GRAYED) == 0);
      for (const MenuItemResource& sub : item.items) AddItem(nullptr, popup, sub);
      return;
    }
    QAction* action = parent ? parent->addAction(text) : bar->addAction(text);
    action->setEnabled((item.flags & MF_GRAYED) == 0);
    if (item.flags & MF_CHECKED) {
      action->setCheckable(true);
      action->setChecked(true);
    }
    action->setData(item.command);
    const UINT command = item.command;
    QObject::connect(action, &QAction::triggered, this, [this, command] { Post(command, 0); });
  }

  void AddAccelerator(const AcceleratorResource& a) {
    if (!(a.flags & FVIRTKEY)) return;  // character accelerators: the program has none
    const platform::QtKey key = platform::QtKeyFromVirtualKey(a.key);
    if (!key.key) return;
    int modifiers = key.keypad ? static_cast<int>(Qt::KeypadModifier) : 0;
    if (a.flags & FSHIFT) modifiers |= Qt::SHIFT;
    if (a.flags & FCONTROL) modifiers |= Qt::CTRL;
    if (a.flags & FALT) modifiers |= Qt::ALT;
    auto* shortcut = new QShortcut(QKeySequence(key.key | modifiers), this);
    shortcut->setContext(Qt::WindowShortcut);
    const UINT command = a.command;
    QObject::connect(shortcut, &QShortcut::activated, this, [this, command] { Post(command, 1); });
    // A repeated key is still the same command, as a held accelerator repeats.
    QObject::connect(shortcut, &QShortcut::activatedAmbiguously, this, [this, command] { Post(command, 1); });
  }

  HWND m_hwnd;
  QRect m_outer;  // asked for at creation, on the desktop the window system sees
  QRect m_given;  // the outer rectangle the program asked for last
  bool m_fillsScreen;
  bool m_adjusted = false;
};

}  // namespace

CFrameWnd::CFrameWnd() = default;

CFrameWnd::~CFrameWnd() = default;

BOOL CFrameWnd::LoadFrame(UINT nIDResource, DWORD dwDefaultStyle, CWnd* pParentWnd,
                          CCreateContext* pContext) {
  m_nIDResource = nIDResource;
  CString strings;
  strings.LoadString(nIDResource);
  const int newline = strings.Find('\n');
  m_strTitle = newline < 0 ? strings : strings.Left(newline);

  // The window class that carries the icon is picked from what PreCreateWindow makes of the
  // style; here the icon travels with the frame's own widget, but the question is asked all the same.
  CREATESTRUCT scratch;
  scratch.style = static_cast<LONG>(dwDefaultStyle);
  if (!PreCreateWindow(scratch)) return FALSE;

  if (!CreateEx(0, nullptr, m_strTitle, dwDefaultStyle, rectDefault.left, rectDefault.top, rectDefault.right,
                rectDefault.bottom, pParentWnd ? pParentWnd->GetSafeHwnd() : nullptr, 0, pContext)) {
    return FALSE;
  }
  if (!pContext) SendMessageToDescendants(WM_INITIALUPDATE, 0, 0, TRUE);
  return TRUE;
}

BOOL CFrameWnd::PreCreateWindow(CREATESTRUCT& cs) {
  if (!cs.lpszClass) cs.lpszClass = "AfxFrameOrView";
  if (cs.style & FWS_ADDTOTITLE) cs.style |= static_cast<LONG>(FWS_PREFIXTITLE);
  cs.dwExStyle |= WS_EX_CLIENTEDGE;
  return TRUE;
}

platform::NativeWindow CFrameWnd::CreateNativeWindow(const CREATESTRUCT& cs) {
  const bool sized = cs.cx != CW_USEDEFAULT && cs.cx > 0 && cs.cy > 0;
  const POINT origin = platform::PrimaryScreenOrigin();
  const QRect outer = sized ? QRect(cs.x == CW_USEDEFAULT ? origin.x : cs.x + origin.x,
                                    cs.y == CW_USEDEFAULT ? origin.y : cs.y + origin.y, cs.cx, cs.cy)
                            : QRect();
  CWnd* owner = CWnd::FromHandle(cs.hwndParent);
  QWidget* ownerWidget = platform::WindowWidget(owner);
  // Over the whole screen or the whole work area: what a window covers when it takes all the
  // room it can have.
  const RECT screen = platform::PrimaryScreenRect();
  RECT area = screen;
  ::SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
  auto covers = [&](const RECT& r) {
    return sized && cs.x == r.left && cs.y == r.top && cs.cx == r.right - r.left && cs.cy == r.bottom - r.top;
  };
  const bool fillsScreen = covers(screen) || covers(area);
  auto* window = new FrameWidget(m_nIDResource, outer, fillsScreen);
  // A frame that another client destroys (xdotool windowclose, a session that kills windows) is
  // gone for good, with the program's only way to the user: the session ends, as on a signal.
  platform::WatchForDestructionFromOutside(window, [] { platform::EndSessionAsSignalled(); });
  if (ownerWidget) window->setParent(ownerWidget->window(), Qt::Window);
  window->setAttribute(Qt::WA_OpaquePaintEvent);
  auto* client = new QWidget;
  client->setAttribute(Qt::WA_OpaquePaintEvent);
  client->setFocusPolicy(Qt::NoFocus);
  window->setCentralWidget(client);
  return {window, client, false, true};
}

int CFrameWnd::OnCreate(LPCREATESTRUCT lpCreateStruct) {
  if (auto* widget = dynamic_cast<FrameWidget*>(platform::WindowWidget(this))) widget->SetHandle(m_hWnd);
  if (CWnd::OnCreate(lpCreateStruct) == -1) return -1;
  auto* context = static_cast<CCreateContext*>(lpCreateStruct->lpCreateParams);
  if (!OnCreateClient(lpCreateStruct, context)) return -1;
  RecalcLayout();
  return 0;
}

BOOL CFrameWnd::OnCreateClient(LPCREATESTRUCT, CCreateContext* pContext) {
  if (pContext && pContext->m_pNewViewClass) return CreateView(pContext, AFX_IDW_PANE_FIRST) ? TRUE : FALSE;
  return TRUE;
}

CWnd* CFrameWnd::CreateView(CCreateContext* pContext, UINT nID) {
  CObject* object = pContext->m_pNewViewClass->CreateObject();
  auto* view = dynamic_cast<CWnd*>(object);
  if (!view) {
    delete object;
    return nullptr;
  }
  if (!view->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 0, 0), this, nID, pContext)) {
    // No window was made, so nothing will delete the view for us.
    if (!view->GetSafeHwnd()) delete view;
    return nullptr;
  }
  return view;
}

void CFrameWnd::RecalcLayout(BOOL) {
  CWnd* view = GetDlgItem(AFX_IDW_PANE_FIRST);
  if (!view) return;
  CRect client;
  GetClientRect(&client);
  view->MoveWindow(&client);
}

BOOL CFrameWnd::IsWherePlaced() const {
  const auto* frame = dynamic_cast<const FrameWidget*>(platform::WindowWidget(this));
  return (frame && frame->IsWherePlaced()) ? TRUE : FALSE;
}

void CFrameWnd::OnSize(UINT nType, int cx, int cy) {
  CWnd::OnSize(nType, cx, cy);
  if (nType != SIZE_MINIMIZED) RecalcLayout();
}

void CFrameWnd::OnSetFocus(CWnd* pOldWnd) {
  if (m_pViewActive && m_pViewActive->GetSafeHwnd()) {
    m_pViewActive->SetFocus();
  } else {
    CWnd::OnSetFocus(pOldWnd);
  }
}

// Every activation of the frame reaches its active view, as the first one does: the view takes
// the keyboard focus back and its palette is realized again after another window was in front.
void CFrameWnd::OnActivate(UINT nState, CWnd* pWndOther, BOOL bMinimized) {
  CWnd::OnActivate(nState, pWndOther, bMinimized);
  if (nState == WA_INACTIVE || bMinimized) return;
  if (CView* view = m_pViewActive; view && view->GetSafeHwnd()) view->OnActivateView(TRUE, view, view);
}

void CFrameWnd::SetActiveView(CView* pViewNew, BOOL bNotify) {
  CView* old = m_pViewActive;
  if (old == pViewNew) return;
  m_pViewActive = pViewNew;
  if (!bNotify) return;
  if (old) old->OnActivateView(FALSE, pViewNew, old);
  if (pViewNew) pViewNew->OnActivateView(TRUE, pViewNew, old);
}

CDocument* CFrameWnd::GetActiveDocument() { return m_pViewActive ? m_pViewActive->GetDocument() : nullptr; }

void CFrameWnd::ActivateFrame(int nCmdShow) {
  QWidget* widget = platform::WindowWidget(this);
  if (!widget) return;
  if (nCmdShow == -1) {
    if (!IsWindowVisible()) {
      nCmdShow = SW_SHOWNORMAL;
    } else if (widget->isMinimized()) {
      nCmdShow = SW_RESTORE;
    }
  }
  // A Wayland client cannot place itself: the compositor decides where a window goes, and a window
  // of the screen's size is put below panels and gets decorations on top. What covers the screen
  // there is the whole area the compositor gives a window, the maximized state; the client area
  // (and so the picture) is then all on the output.
  auto* frame = dynamic_cast<FrameWidget*>(widget);
  if (frame && frame->FillsScreen() && !platform::WindowsPlaceThemselves() &&
      (nCmdShow == SW_SHOWNORMAL || nCmdShow == SW_RESTORE)) {
    nCmdShow = SW_SHOWMAXIMIZED;
  }
  if (nCmdShow != -1) ShowWindow(nCmdShow);
  if (nCmdShow != SW_HIDE && widget->isVisible()) {
    widget->raise();
    widget->activateWindow();
  }
}

void CFrameWnd::InitialUpdateFrame(CDocument*, BOOL bMakeVisible) {
  // Only a view made active here is told so; one that already is (a document opened or renewed
  // in the same frame) keeps its state and the focus stays where it was.
  CView* view = nullptr;
  if (!m_pViewActive) {
    view = dynamic_cast<CView*>(GetDlgItem(AFX_IDW_PANE_FIRST));
    if (view) SetActiveView(view, FALSE);
  }
  if (bMakeVisible) {
    SendMessageToDescendants(WM_INITIALUPDATE, 0, 0, TRUE);
    int show = -1;
    CWinApp* app = AfxGetApp();
    if (app && app->m_pMainWnd == this) {
      show = app->m_nCmdShow;
      app->m_nCmdShow = -1;  // the start command's show mode is used once
    }
    ActivateFrame(show);
    if (view) view->OnActivateView(TRUE, view, view);
  }
  OnUpdateFrameTitle(TRUE);
}

void CFrameWnd::OnUpdateFrameTitle(BOOL bAddToTitle) {
  // Without FWS_ADDTOTITLE the title is the frame's own for good.
  if (!(GetStyle() & FWS_ADDTOTITLE) || !bAddToTitle) return;
  CDocument* doc = GetActiveDocument();
  CString title = m_strTitle;
  if (doc && !doc->GetTitle().IsEmpty()) {
    title = (GetStyle() & FWS_PREFIXTITLE) ? doc->GetTitle() + " - " + m_strTitle
                                           : m_strTitle + " - " + doc->GetTitle();
  }
  SetWindowText(title);
}

BOOL CFrameWnd::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
  // View, document, frame, application: the first that maps the command takes it.
  if (CView* view = m_pViewActive) {
    if (view->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
    if (CDocument* doc = view->GetDocument(); doc && doc->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo))
      return TRUE;
  }
  if (CWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
  CWinApp* app = AfxGetApp();
  return (app && app->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) ? TRUE : FALSE;
}

void CFrameWnd::OnClose() {
  CDocument* doc = GetActiveDocument();
  if (doc && !doc->CanCloseFrame(this)) return;
  CWinApp* app = AfxGetApp();
  if (app && app->m_pMainWnd == this) {
    if (!doc && !app->SaveAllModified()) return;
    // Out of sight at once, then the documents go, and the frame with them.
    ShowWindow(SW_HIDE);
    app->CloseAllDocuments(FALSE);
    if (!app->m_pMainWnd) return;  // closing the documents destroyed this frame
  }
  if (!m_hWnd) return;
  if (doc) doc->PreCloseFrame(this);
  DestroyWindow();
}

void CFrameWnd::OnDestroy() {
  m_pViewActive = nullptr;
  CWnd::OnDestroy();
}

BOOL CFrameWnd::OnQueryEndSession() {
  CWinApp* app = AfxGetApp();
  if (app && app->m_pMainWnd == this) return app->SaveAllModified();
  return TRUE;
}

void CFrameWnd::OnEndSession(BOOL bEnding) {
  if (!bEnding) return;
  CWinApp* app = AfxGetApp();
  if (!app || app->m_pMainWnd != this) return;
  app->CloseAllDocuments(TRUE);
  app->ExitInstance();
}

void CFrameWnd::PostNcDestroy() {
  CWinApp* app = AfxGetApp();
  if (app && app->m_pMainWnd == this) {
    app->m_pMainWnd = nullptr;
    PostQuitMessage(0);
  }
  delete this;
}
