#pragma once
// A window: a command target with a handle, a place on screen and a message map. Qt events
// arrive as the platform's window messages and are dispatched through the maps; what no map
// handles goes to DefWindowProc, the platform's default processing.

#include <memory>

#include "platform/afx/CmdTarget.h"
#include "platform/afx/Geometry.h"
#include "platform/afx/String.h"
#include "platform/win/Handles.h"
#include "platform/win/Timers.h"
#include "platform/win/Window.h"

class CDC;
class CScrollBar;       // window scroll bars are not controls here: handlers always get null
struct CCreateContext;  // what a document template passes through window creation

namespace platform {
struct NativeWindow;  // the Qt widgets behind a window (private/WndPrivate.h)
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

  CWnd* GetParent() const;
  static HWND GetParent(HWND hWnd) { return ::GetParent(hWnd); }
  // The window itself when it is top-level, else its top-level parent.
  CWnd* GetTopLevelWindow() const;
  CWnd* GetDlgItem(int nID) const;
  int GetDlgCtrlID() const;
  DWORD GetStyle() const;

  // Messages, on the window's own thread. SendMessage calls the window procedure at once;
  // PostMessage queues and returns.
  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
  BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
  void SendMessageToDescendants(UINT message, WPARAM wParam = 0, LPARAM lParam = 0, BOOL bDeep = TRUE);
  // The default processing of the message being handled.
  LRESULT Default();

  void MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint = TRUE);
  void MoveWindow(LPCRECT lpRect, BOOL bRepaint = TRUE);
  BOOL ShowWindow(int nCmdShow);
  BOOL IsWindowVisible() const;
  void UpdateWindow();
  void Invalidate(BOOL bErase = TRUE);
  void InvalidateRect(LPCRECT lpRect, BOOL bErase = TRUE);
  void GetClientRect(LPRECT lpRect) const;
  void GetWindowRect(LPRECT lpRect) const;  // screen coordinates
  void ClientToScreen(LPPOINT lpPoint) const;
  // Gives this window the keyboard focus; returns the window that had it, or null.
  CWnd* SetFocus();
  void SetWindowText(LPCTSTR lpszString);
  void GetWindowText(CString& rString) const;

  UINT_PTR SetTimer(UINT_PTR nIDEvent, UINT nElapse, TIMERPROC lpfnTimer);
  BOOL KillTimer(UINT_PTR nIDEvent);

  // The window's own scroll bars (SB_HORZ, SB_VERT or SB_BOTH). A shown bar takes its room from
  // the client area, and a change of the client size arrives as WM_SIZE. Setting a range that
  // the page covers hides the bar and a range larger than the page shows it, unless the mask
  // has SIF_DISABLENOSCROLL, which keeps it shown and disabled instead. Clicks and drags on a bar
  // arrive as WM_HSCROLL/WM_VSCROLL; the bar moves only when the handler sets its position.
  void ShowScrollBar(UINT nBar, BOOL bShow = TRUE);
  BOOL IsScrollBarVisible(int nBar) const;
  BOOL SetScrollInfo(int nBar, LPSCROLLINFO lpScrollInfo, BOOL bRedraw = TRUE);
  int SetScrollPos(int nBar, int nPos, BOOL bRedraw = TRUE);
  int GetScrollPos(int nBar) const;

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
  // window (frame, dialog) override it (private/WndPrivate.h).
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
  // The primary screen's size, place or depth changed; the new size and depth come with it.
  void OnDisplayChange(UINT nImageDepth, int cxScreen, int cyScreen);
  void OnSysCommand(UINT nID, LPARAM lParam);
  BOOL OnQueryEndSession();
  void OnEndSession(BOOL bEnding);

  DECLARE_MESSAGE_MAP()

 private:
  friend class platform::WindowImpl;
  friend class platform::WindowBridge;
  std::unique_ptr<platform::WindowImpl> m_pImpl;
};

// Every class that knows CWnd can write a message map with window messages.
#include "platform/afx/WndMessageMap.h"
