#pragma once
// A window: a command target with a handle, a place on screen and a message map. Qt events
// arrive as the platform's window messages and are dispatched through the maps; what no map
// handles goes to DefWindowProc, the platform's default processing.

#include "platform/afx/CmdTarget.h"
#include "platform/afx/Geometry.h"
#include "platform/afx/String.h"
#include "platform/win/Handles.h"
#include "platform/win/Timers.h"
#include "platform/win/Window.h"

#include <memory>

class CDC;
class CScrollBar;      // window scroll bars are not controls here: handlers always get null
struct CCreateContext;  // what a document template passes through window creation

namespace platform {
struct NativeWindow;  // the Qt widgets behind a window (WndPrivate.h)
class WindowImpl;
class WindowBridge;
}  // namespace platform

constexpr UINT WA_INACTIVE = 0;
constexpr UINT WA_ACTIVE = 1;
constexpr UINT WA_CLICKACTIVE = 2;

class CWnd : public CCmdTarget {
  DECLARE_DYNCREATE(CWnd)

 public:
  CWnd();
  // A window still open when its object goes is destroyed first, without reaching the derived
  // class's handlers (they are already gone).
  ~CWnd() override;

  HWND m_hWnd = nullptr;

  HWND GetSafeHwnd() const { return m_hWnd; }
  operator HWND() const { return GetSafeHwnd(); }  // NOLINT: as the framework's callers expect
  // The window object of a live handle on this thread; null for a handle that is gone.
  static CWnd* FromHandle(HWND hWnd);
  static CWnd* FromHandlePermanent(HWND hWnd) { return FromHandle(hWnd); }
  // The window holding the keyboard focus, or null.
  static CWnd* GetFocus();

  // Creation. The class name is accepted and ignored. rect is in the parent's client
  // coordinates for a child window and in screen coordinates otherwise; CW_USEDEFAULT in x or cx
  // leaves position or size to the platform. pContext travels to WM_CREATE as lpCreateParams.
  virtual BOOL Create(LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle, const RECT& rect,
                      CWnd* pParentWnd, UINT nID, CCreateContext* pContext = nullptr);
  BOOL CreateEx(DWORD dwExStyle, LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle, int x, int y,
                int nWidth, int nHeight, HWND hWndParent, UINT nIDorMenu, LPVOID lpParam = nullptr);
  // Last word on the creation parameters; FALSE cancels the creation.
  virtual BOOL PreCreateWindow(CREATESTRUCT& cs);
  // Destroys the child windows, then sends WM_DESTROY, ends the window's timers, releases the
  // handle (posts to it are dropped from here on) and finally calls PostNcDestroy, after which
  // the object may be gone.
  virtual BOOL DestroyWindow();
  BOOL IsWindow() const { return ::IsWindow(m_hWnd); }
  static BOOL IsWindow(HWND hWnd) { return ::IsWindow(hWnd); }

  CWnd* GetParent() const;
  static HWND GetParent(HWND hWnd) { return ::GetParent(hWnd); }
  CWnd* GetTopLevelParent() const;
  // The window itself when it is top-level, else its top-level parent.
  CWnd* GetTopLevelWindow() const;
  CWnd* GetDlgItem(int nID) const;
  int GetDlgCtrlID() const;
  int SetDlgCtrlID(int nID);
  DWORD GetStyle() const;

  // Messages, on the window's own thread. SendMessage calls the window procedure at once;
  // PostMessage queues and returns.
  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
  BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
  static LRESULT SendMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return ::SendMessageA(hWnd, message, wParam, lParam);
  }
  static BOOL PostMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return ::PostMessageA(hWnd, message, wParam, lParam);
  }
  void SendMessageToDescendants(UINT message, WPARAM wParam = 0, LPARAM lParam = 0, BOOL bDeep = TRUE);
  // The default processing of the message being handled.
  LRESULT Default();

  void MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint = TRUE);
  void MoveWindow(LPCRECT lpRect, BOOL bRepaint = TRUE);
  BOOL ShowWindow(int nCmdShow);
  BOOL IsWindowVisible() const;
  BOOL EnableWindow(BOOL bEnable = TRUE);
  BOOL IsWindowEnabled() const;
  void UpdateWindow();
  void Invalidate(BOOL bErase = TRUE);
  void InvalidateRect(LPCRECT lpRect, BOOL bErase = TRUE);
  void GetClientRect(LPRECT lpRect) const;
  static BOOL GetClientRect(HWND hWnd, LPRECT lpRect) { return ::GetClientRect(hWnd, lpRect); }
  void GetWindowRect(LPRECT lpRect) const;  // screen coordinates
  void ClientToScreen(LPPOINT lpPoint) const;
  void ScreenToClient(LPPOINT lpPoint) const;
  // Gives this window the keyboard focus; returns the window that had it, or null.
  CWnd* SetFocus();
  void SetWindowText(LPCTSTR lpszString);
  int GetWindowText(LPTSTR lpszStringBuf, int nMaxCount) const;
  void GetWindowText(CString& rString) const;
  int GetWindowTextLength() const;

  UINT_PTR SetTimer(UINT_PTR nIDEvent, UINT nElapse, TIMERPROC lpfnTimer);
  BOOL KillTimer(UINT_PTR nIDEvent);
  static UINT_PTR SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT nElapse, TIMERPROC lpfnTimer) {
    return ::SetTimer(hWnd, nIDEvent, nElapse, lpfnTimer);
  }
  static BOOL KillTimer(HWND hWnd, UINT_PTR nIDEvent) { return ::KillTimer(hWnd, nIDEvent); }

  // The window's own scroll bars (SB_HORZ, SB_VERT or SB_BOTH). A shown bar takes its room from
  // the client area, and a change of the client size arrives as WM_SIZE. Setting a range that
  // the page covers hides the bar and a range larger than the page shows it, unless the mask
  // has SIF_DISABLENOSCROLL, which keeps it shown and disabled instead. Clicks and drags on a bar
  // arrive as WM_HSCROLL/WM_VSCROLL; the bar moves only when the handler sets its position.
  void ShowScrollBar(UINT nBar, BOOL bShow = TRUE);
  BOOL IsScrollBarVisible(int nBar) const;
  BOOL SetScrollInfo(int nBar, LPSCROLLINFO lpScrollInfo, BOOL bRedraw = TRUE);
  BOOL GetScrollInfo(int nBar, LPSCROLLINFO lpScrollInfo, UINT nMask = SIF_ALL) const;
  int SetScrollPos(int nBar, int nPos, BOOL bRedraw = TRUE);
  int GetScrollPos(int nBar) const;
  void SetScrollRange(int nBar, int nMinPos, int nMaxPos, BOOL bRedraw = TRUE);
  void GetScrollRange(int nBar, int* lpMinPos, int* lpMaxPos) const;
  int GetScrollLimit(int nBar) const;

 protected:
  // The window procedure: OnWndMsg, then DefWindowProc for what no map handled.
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  // Dispatches through the message map (WM_COMMAND through OnCommand); FALSE when unhandled.
  virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
  virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  // WM_COMMAND: hands the command id to OnCmdMsg.
  virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
  // The last call of a window's life, after its handle is released. Windows that belong to
  // themselves (views, frames) delete themselves here.
  virtual void PostNcDestroy();
  // Makes the Qt widgets of the window; platform classes with their own kind of top-level
  // window (frame, dialog) override it (WndPrivate.h).
  virtual platform::NativeWindow CreateNativeWindow(const CREATESTRUCT& cs);

  // The framework's handlers. Each does the default processing; a class that maps the message
  // and wants the default as well calls the base's handler or Default().
  int OnCreate(LPCREATESTRUCT lpCreateStruct);
  void OnDestroy();
  void OnNcDestroy();
  void OnClose();
  void OnSize(UINT nType, int cx, int cy);
  void OnMove(int x, int y);
  void OnShowWindow(BOOL bShow, UINT nStatus);
  void OnActivate(UINT nState, CWnd* pWndOther, BOOL bMinimized);
  BOOL OnEraseBkgnd(CDC* pDC);
  void OnPaint();
  void OnLButtonDown(UINT nFlags, CPoint point);
  void OnLButtonUp(UINT nFlags, CPoint point);
  void OnLButtonDblClk(UINT nFlags, CPoint point);
  void OnRButtonDown(UINT nFlags, CPoint point);
  void OnRButtonUp(UINT nFlags, CPoint point);
  void OnRButtonDblClk(UINT nFlags, CPoint point);
  void OnMouseMove(UINT nFlags, CPoint point);
  int OnMouseActivate(CWnd* pDesktopWnd, UINT nHitTest, UINT message);
  BOOL OnMouseWheel(UINT nFlags, short zDelta, CPoint pt);
  void OnContextMenu(CWnd* pWnd, CPoint pos);
  void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags);
  void OnKeyUp(UINT nChar, UINT nRepCnt, UINT nFlags);
  void OnSysKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags);
  void OnSysKeyUp(UINT nChar, UINT nRepCnt, UINT nFlags);
  void OnChar(UINT nChar, UINT nRepCnt, UINT nFlags);
  void OnSetFocus(CWnd* pOldWnd);
  void OnKillFocus(CWnd* pNewWnd);
  void OnTimer(UINT nIDEvent);
  void OnHScroll(UINT nSBCode, UINT nPos, CScrollBar* pScrollBar);
  void OnVScroll(UINT nSBCode, UINT nPos, CScrollBar* pScrollBar);
  BOOL OnQueryNewPalette();
  void OnPaletteChanged(CWnd* pFocusWnd);
  void OnWinIniChange(LPCTSTR lpszSection);
  void OnSysCommand(UINT nID, LPARAM lParam);
  BOOL OnQueryEndSession();
  void OnEndSession(BOOL bEnding);

  DECLARE_MESSAGE_MAP()

 private:
  friend class platform::WindowImpl;
  friend class platform::WindowBridge;
  std::unique_ptr<platform::WindowImpl> m_pImpl;
};

// Window-message entries for message maps: each unpacks the message's parameters for the
// handler's own signature (see CmdTarget.h for how a map reads).
namespace platform::msgmap {

template <auto H>
constexpr MessageMapEntry NoArgs(UINT message) {
  static_assert(HandlerFor<H>, "the handler takes no arguments");
  return WindowEntry(message, [](CCmdTarget& t, WPARAM, LPARAM) -> LRESULT {
    if constexpr (std::is_void_v<typename MemberOf<decltype(H)>::Result>) {
      (Self<H>(t).*H)();
      return 0;
    } else {
      return static_cast<LRESULT>((Self<H>(t).*H)());
    }
  });
}

template <auto H>
  requires HandlerFor<H, LPCREATESTRUCT>
constexpr MessageMapEntry OnCreate() {
  return WindowEntry(WM_CREATE, [](CCmdTarget& t, WPARAM, LPARAM l) -> LRESULT {
    return static_cast<LRESULT>((Self<H>(t).*H)(reinterpret_cast<LPCREATESTRUCT>(l)));
  });
}

template <auto H>
  requires HandlerFor<H, UINT, int, int>
constexpr MessageMapEntry OnSize() {
  return WindowEntry(WM_SIZE, [](CCmdTarget& t, WPARAM w, LPARAM l) -> LRESULT {
    (Self<H>(t).*H)(static_cast<UINT>(w), static_cast<short>(LOWORD(static_cast<UINT_PTR>(l))),
                    static_cast<short>(HIWORD(static_cast<UINT_PTR>(l))));
    return 0;
  });
}

template <auto H>
  requires HandlerFor<H, int, int>
constexpr MessageMapEntry OnMove() {
  return WindowEntry(WM_MOVE, [](CCmdTarget& t, WPARAM, LPARAM l) -> LRESULT {
    (Self<H>(t).*H)(static_cast<short>(LOWORD(static_cast<UINT_PTR>(l))),
                    static_cast<short>(HIWORD(static_cast<UINT_PTR>(l))));
    return 0;
  });
}

template <auto H>
  requires HandlerFor<H, CDC*>
constexpr MessageMapEntry OnEraseBkgnd() {
  return WindowEntry(WM_ERASEBKGND, [](CCmdTarget& t, WPARAM w, LPARAM) -> LRESULT {
    return static_cast<LRESULT>((Self<H>(t).*H)(reinterpret_cast<CDC*>(w)));
  });
}

// Mouse buttons and moves: flags in wParam, the client position in lParam.
template <auto H>
  requires HandlerFor<H, UINT, CPoint>
constexpr MessageMapEntry Mouse(UINT message) {
  return WindowEntry(message, [](CCmdTarget& t, WPARAM w, LPARAM l) -> LRESULT {
    (Self<H>(t).*H)(static_cast<UINT>(w), CPoint(l));
    return 0;
  });
}

template <auto H>
  requires HandlerFor<H, CWnd*, UINT, UINT>
constexpr MessageMapEntry OnMouseActivate() {
  return WindowEntry(WM_MOUSEACTIVATE, [](CCmdTarget& t, WPARAM w, LPARAM l) -> LRESULT {
    return static_cast<LRESULT>((Self<H>(t).*H)(CWnd::FromHandle(reinterpret_cast<HWND>(w)),
                                                LOWORD(static_cast<UINT_PTR>(l)), HIWORD(static_cast<UINT_PTR>(l))));
  });
}

// The wheel: key state in the low word of wParam, the signed delta in its high word, the
// cursor's screen position in lParam.
template <auto H>
  requires HandlerFor<H, UINT, short, CPoint>
constexpr MessageMapEntry Wheel(UINT message) {
  return WindowEntry(message, [](CCmdTarget& t, WPARAM w, LPARAM l) -> LRESULT {
    return static_cast<LRESULT>((Self<H>(t).*H)(LOWORD(w), static_cast<short>(HIWORD(w)), CPoint(l)));
  });
}

// The window the request is for in wParam; the screen position in lParam, (-1, -1) from the keyboard.
template <auto H>
  requires HandlerFor<H, CWnd*, CPoint>
constexpr MessageMapEntry OnContextMenu() {
  return WindowEntry(WM_CONTEXTMENU, [](CCmdTarget& t, WPARAM w, LPARAM l) -> LRESULT {
    (Self<H>(t).*H)(CWnd::FromHandle(reinterpret_cast<HWND>(w)), CPoint(l));
    return 0;
  });
}

// Keys: the virtual-key code in wParam, the repeat count in the low word of lParam and the
// key flags in its high word.
template <auto H>
  requires HandlerFor<H, UINT, UINT, UINT>
constexpr MessageMapEntry Key(UINT message) {
  return WindowEntry(message, [](CCmdTarget& t, WPARAM w, LPARAM l) -> LRESULT {
    (Self<H>(t).*H)(static_cast<UINT>(w), LOWORD(static_cast<UINT_PTR>(l)), HIWORD(static_cast<UINT_PTR>(l)));
    return 0;
  });
}

// WM_SETFOCUS, WM_KILLFOCUS, WM_PALETTECHANGED: the other window in wParam.
template <auto H>
  requires HandlerFor<H, CWnd*>
constexpr MessageMapEntry OtherWindow(UINT message) {
  return WindowEntry(message, [](CCmdTarget& t, WPARAM w, LPARAM) -> LRESULT {
    (Self<H>(t).*H)(CWnd::FromHandle(reinterpret_cast<HWND>(w)));
    return 0;
  });
}

template <auto H>
  requires HandlerFor<H, UINT>
constexpr MessageMapEntry OnTimer() {
  return WindowEntry(WM_TIMER, [](CCmdTarget& t, WPARAM w, LPARAM) -> LRESULT {
    (Self<H>(t).*H)(static_cast<UINT>(w));
    return 0;
  });
}

// The request in the low word of wParam, the thumb position in its high word.
template <auto H>
  requires HandlerFor<H, UINT, UINT, CScrollBar*>
constexpr MessageMapEntry Scroll(UINT message) {
  return WindowEntry(message, [](CCmdTarget& t, WPARAM w, LPARAM) -> LRESULT {
    (Self<H>(t).*H)(LOWORD(w), HIWORD(w), nullptr);
    return 0;
  });
}

template <auto H>
  requires HandlerFor<H, LPCTSTR>
constexpr MessageMapEntry OnWinIniChange() {
  return WindowEntry(WM_WININICHANGE, [](CCmdTarget& t, WPARAM, LPARAM l) -> LRESULT {
    (Self<H>(t).*H)(reinterpret_cast<LPCTSTR>(l));
    return 0;
  });
}

template <auto H>
  requires HandlerFor<H, UINT, CWnd*, BOOL>
constexpr MessageMapEntry OnActivate() {
  return WindowEntry(WM_ACTIVATE, [](CCmdTarget& t, WPARAM w, LPARAM l) -> LRESULT {
    (Self<H>(t).*H)(LOWORD(w), CWnd::FromHandle(reinterpret_cast<HWND>(l)), HIWORD(w) ? TRUE : FALSE);
    return 0;
  });
}

template <auto H>
  requires HandlerFor<H, BOOL, UINT>
constexpr MessageMapEntry OnShowWindow() {
  return WindowEntry(WM_SHOWWINDOW, [](CCmdTarget& t, WPARAM w, LPARAM l) -> LRESULT {
    (Self<H>(t).*H)(static_cast<BOOL>(w), static_cast<UINT>(l));
    return 0;
  });
}

template <auto H>
  requires HandlerFor<H, UINT, LPARAM>
constexpr MessageMapEntry OnSysCommand() {
  return WindowEntry(WM_SYSCOMMAND, [](CCmdTarget& t, WPARAM w, LPARAM l) -> LRESULT {
    (Self<H>(t).*H)(static_cast<UINT>(w), l);
    return 0;
  });
}

template <auto H>
  requires HandlerFor<H, BOOL>
constexpr MessageMapEntry OnEndSession() {
  return WindowEntry(WM_ENDSESSION, [](CCmdTarget& t, WPARAM w, LPARAM) -> LRESULT {
    (Self<H>(t).*H)(static_cast<BOOL>(w));
    return 0;
  });
}

}  // namespace platform::msgmap

#define ON_WM_CREATE() ::platform::msgmap::OnCreate<&ThisClass::OnCreate>(),
#define ON_WM_DESTROY() ::platform::msgmap::NoArgs<&ThisClass::OnDestroy>(WM_DESTROY),
#define ON_WM_NCDESTROY() ::platform::msgmap::NoArgs<&ThisClass::OnNcDestroy>(WM_NCDESTROY),
#define ON_WM_CLOSE() ::platform::msgmap::NoArgs<&ThisClass::OnClose>(WM_CLOSE),
#define ON_WM_SIZE() ::platform::msgmap::OnSize<&ThisClass::OnSize>(),
#define ON_WM_MOVE() ::platform::msgmap::OnMove<&ThisClass::OnMove>(),
#define ON_WM_SHOWWINDOW() ::platform::msgmap::OnShowWindow<&ThisClass::OnShowWindow>(),
#define ON_WM_ACTIVATE() ::platform::msgmap::OnActivate<&ThisClass::OnActivate>(),
#define ON_WM_ERASEBKGND() ::platform::msgmap::OnEraseBkgnd<&ThisClass::OnEraseBkgnd>(),
#define ON_WM_PAINT() ::platform::msgmap::NoArgs<&ThisClass::OnPaint>(WM_PAINT),
#define ON_WM_LBUTTONDOWN() ::platform::msgmap::Mouse<&ThisClass::OnLButtonDown>(WM_LBUTTONDOWN),
#define ON_WM_LBUTTONUP() ::platform::msgmap::Mouse<&ThisClass::OnLButtonUp>(WM_LBUTTONUP),
#define ON_WM_LBUTTONDBLCLK() ::platform::msgmap::Mouse<&ThisClass::OnLButtonDblClk>(WM_LBUTTONDBLCLK),
#define ON_WM_RBUTTONDOWN() ::platform::msgmap::Mouse<&ThisClass::OnRButtonDown>(WM_RBUTTONDOWN),
#define ON_WM_RBUTTONUP() ::platform::msgmap::Mouse<&ThisClass::OnRButtonUp>(WM_RBUTTONUP),
#define ON_WM_RBUTTONDBLCLK() ::platform::msgmap::Mouse<&ThisClass::OnRButtonDblClk>(WM_RBUTTONDBLCLK),
#define ON_WM_MOUSEMOVE() ::platform::msgmap::Mouse<&ThisClass::OnMouseMove>(WM_MOUSEMOVE),
#define ON_WM_MOUSEACTIVATE() ::platform::msgmap::OnMouseActivate<&ThisClass::OnMouseActivate>(),
#define ON_WM_MOUSEWHEEL() ::platform::msgmap::Wheel<&ThisClass::OnMouseWheel>(WM_MOUSEWHEEL),
#define ON_WM_CONTEXTMENU() ::platform::msgmap::OnContextMenu<&ThisClass::OnContextMenu>(),
#define ON_WM_KEYDOWN() ::platform::msgmap::Key<&ThisClass::OnKeyDown>(WM_KEYDOWN),
#define ON_WM_KEYUP() ::platform::msgmap::Key<&ThisClass::OnKeyUp>(WM_KEYUP),
#define ON_WM_SYSKEYDOWN() ::platform::msgmap::Key<&ThisClass::OnSysKeyDown>(WM_SYSKEYDOWN),
#define ON_WM_SYSKEYUP() ::platform::msgmap::Key<&ThisClass::OnSysKeyUp>(WM_SYSKEYUP),
#define ON_WM_CHAR() ::platform::msgmap::Key<&ThisClass::OnChar>(WM_CHAR),
#define ON_WM_SETFOCUS() ::platform::msgmap::OtherWindow<&ThisClass::OnSetFocus>(WM_SETFOCUS),
#define ON_WM_KILLFOCUS() ::platform::msgmap::OtherWindow<&ThisClass::OnKillFocus>(WM_KILLFOCUS),
#define ON_WM_TIMER() ::platform::msgmap::OnTimer<&ThisClass::OnTimer>(),
#define ON_WM_HSCROLL() ::platform::msgmap::Scroll<&ThisClass::OnHScroll>(WM_HSCROLL),
#define ON_WM_VSCROLL() ::platform::msgmap::Scroll<&ThisClass::OnVScroll>(WM_VSCROLL),
#define ON_WM_QUERYNEWPALETTE() ::platform::msgmap::NoArgs<&ThisClass::OnQueryNewPalette>(WM_QUERYNEWPALETTE),
#define ON_WM_PALETTECHANGED() ::platform::msgmap::OtherWindow<&ThisClass::OnPaletteChanged>(WM_PALETTECHANGED),
#define ON_WM_WININICHANGE() ::platform::msgmap::OnWinIniChange<&ThisClass::OnWinIniChange>(),
#define ON_WM_SYSCOMMAND() ::platform::msgmap::OnSysCommand<&ThisClass::OnSysCommand>(),
#define ON_WM_QUERYENDSESSION() ::platform::msgmap::NoArgs<&ThisClass::OnQueryEndSession>(WM_QUERYENDSESSION),
#define ON_WM_ENDSESSION() ::platform::msgmap::OnEndSession<&ThisClass::OnEndSession>(),
