/*
 * Turns a handler's member-function pointer into a message-map entry at compile time. Each
 * template wraps its handler H in a lambda that gets the target and the raw wParam and lParam,
 * casts the target with Self<H>, unpacks what the handler takes and calls it. The lambda then
 * answers the sender, either with the handler's own result or with 0. Messages that pack their
 * parameters alike share a template and pass their number as an argument; the others have it built
 * in. The macros at the end tie each message to a fixed handler name in ThisClass.
 */
#pragma once
// The message-map entries and ON_WM_* macros for window messages: each entry unpacks its
// message's parameters for the handler's own signature, so a handler of the wrong shape does
// not compile.

#include <type_traits>

#include "platform/afx/Wnd.h"

// See CmdTarget.h for how a map reads.
namespace platform::msgmap {

// Suits handlers both with and without a result: the handler's return type, not the message,
// decides what the sender gets back.
template <auto H>
constexpr MessageMapEntry NoArgs(UINT message) {
  static_assert(HandlerFor<H>, "the handler takes no arguments");
  // H is a template argument, so the lambda needs no capture and each handler gets a lambda of its
  // own.
  return WindowEntry(message, [](CCmdTarget& t, WPARAM, LPARAM) -> LRESULT {
    // The choice must be made at compile time, because casting a void call to LRESULT would not
    // compile.
    if constexpr (std::is_void_v<typename MemberOf<decltype(H)>::Result>) {
      (Self<H>(t).*H)();
      return 0;
    } else {
      // The answer matters for messages such as WM_QUERYENDSESSION, where FALSE refuses the end of
      // the session.
      return static_cast<LRESULT>((Self<H>(t).*H)());
    }
  });
}

// The handler's result goes back to the sender because WM_CREATE reads it: 0 lets creation go on,
// -1 makes it fail. The structure belongs to the sender, so the handler must not keep the pointer.
template <auto H>
requires HandlerFor<H, LPCREATESTRUCT>
constexpr MessageMapEntry OnCreate() {
  return WindowEntry(WM_CREATE, [](CCmdTarget& t, WPARAM, LPARAM l) -> LRESULT {
    return static_cast<LRESULT>((Self<H>(t).*H)(reinterpret_cast<LPCREATESTRUCT>(l)));
  });
}

// The size type comes from wParam, the client width from the low word of lParam and the height
// from its high word: 0x01E00280 gives 640 by 480.
template <auto H>
requires HandlerFor<H, UINT, int, int>
constexpr MessageMapEntry OnSize() {
  return WindowEntry(WM_SIZE, [](CCmdTarget& t, WPARAM w, LPARAM l) -> LRESULT {
    (Self<H>(t).*H)(static_cast<UINT>(w), static_cast<short>(LOWORD(static_cast<UINT_PTR>(l))),
                    static_cast<short>(HIWORD(static_cast<UINT_PTR>(l))));
    return 0;
  });
}

// The casts to short keep the sign, since a window can lie left of or above the origin: 0x0014FFF6
// gives x = -10 and y = 20.
template <auto H>
requires HandlerFor<H, int, int>
constexpr MessageMapEntry OnMove() {
  return WindowEntry(WM_MOVE, [](CCmdTarget& t, WPARAM, LPARAM l) -> LRESULT {
    (Self<H>(t).*H)(static_cast<short>(LOWORD(static_cast<UINT_PTR>(l))),
                    static_cast<short>(HIWORD(static_cast<UINT_PTR>(l))));
    return 0;
  });
}

// wParam is read as a CDC pointer, not as a device-context handle, so whoever sends this message
// to such a handler must put a CDC* there. The result tells the sender whether the background was
// erased.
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
  // The sender gets 0 whatever the handler does, so a mouse handler cannot answer through its
  // return value.
  return WindowEntry(message, [](CCmdTarget& t, WPARAM w, LPARAM l) -> LRESULT {
    (Self<H>(t).*H)(static_cast<UINT>(w), CPoint(l));
    return 0;
  });
}

// wParam holds the top-level parent of the window clicked, the low word of lParam the hit-test
// code and the high word the mouse message. The result is passed on because it decides whether the
// window is activated and whether the click is kept.
template <auto H>
requires HandlerFor<H, CWnd*, UINT, UINT>
constexpr MessageMapEntry OnMouseActivate() {
  return WindowEntry(WM_MOUSEACTIVATE, [](CCmdTarget& t, WPARAM w, LPARAM l) -> LRESULT {
    return static_cast<LRESULT>((Self<H>(t).*H)(CWnd::FromHandle(reinterpret_cast<HWND>(w)),
                                                LOWORD(static_cast<UINT_PTR>(l)),
                                                HIWORD(static_cast<UINT_PTR>(l))));
  });
}

// The wheel: key state in the low word of wParam, the signed delta in its high word, the
// cursor's screen position in lParam.
template <auto H>
requires HandlerFor<H, UINT, short, CPoint>
constexpr MessageMapEntry Wheel(UINT message) {
  return WindowEntry(message, [](CCmdTarget& t, WPARAM w, LPARAM l) -> LRESULT {
    // The high word is read as signed, so 0xFF88 becomes -120, one notch towards the user. The
    // handler's result is passed on.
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
  // An lParam of 0x40000001 gives a repeat count of 1 and flags of 0x4000, the bit that says the
  // key was already down.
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

// The timer's id is narrowed to UINT, so ids must fit in 32 bits to be told apart. lParam is not
// passed on.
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
  // The scroll-bar argument is null whatever lParam holds, so a handler must not dereference it.
  // The position has only 16 bits here, unsigned: the handler sees 0 to 65535.
  return WindowEntry(message, [](CCmdTarget& t, WPARAM w, LPARAM) -> LRESULT {
    (Self<H>(t).*H)(LOWORD(w), HIWORD(w), nullptr);
    return 0;
  });
}

// The string is handed over as the sender's own pointer, so a handler that needs it later must
// copy it.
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
  // The low word of wParam is the activation state. Its high word is nonzero for a minimized
  // window and is reduced to TRUE or FALSE, so a handler may compare it with TRUE.
  return WindowEntry(WM_ACTIVATE, [](CCmdTarget& t, WPARAM w, LPARAM l) -> LRESULT {
    (Self<H>(t).*H)(LOWORD(w), CWnd::FromHandle(reinterpret_cast<HWND>(l)), HIWORD(w) ? TRUE : FALSE);
    return 0;
  });
}

// wParam is the colour depth. The two halves of lParam stay unsigned here: 0x04380780 gives a
// width of 1920 and a height of 1080.
template <auto H>
requires HandlerFor<H, UINT, int, int>
constexpr MessageMapEntry OnDisplayChange() {
  return WindowEntry(WM_DISPLAYCHANGE, [](CCmdTarget& t, WPARAM w, LPARAM l) -> LRESULT {
    (Self<H>(t).*H)(static_cast<UINT>(w), LOWORD(l), HIWORD(l));
    return 0;
  });
}

// lParam tells why the window is shown or hidden; it is 0 when a ShowWindow call is the cause.
template <auto H>
requires HandlerFor<H, BOOL, UINT>
constexpr MessageMapEntry OnShowWindow() {
  return WindowEntry(WM_SHOWWINDOW, [](CCmdTarget& t, WPARAM w, LPARAM l) -> LRESULT {
    (Self<H>(t).*H)(static_cast<BOOL>(w), static_cast<UINT>(l));
    return 0;
  });
}

// wParam is passed on unmasked. The system uses its low four bits itself, so a handler must apply
// 0xFFF0 before comparing it with an SC_ value.
template <auto H>
requires HandlerFor<H, UINT, LPARAM>
constexpr MessageMapEntry OnSysCommand() {
  return WindowEntry(WM_SYSCOMMAND, [](CCmdTarget& t, WPARAM w, LPARAM l) -> LRESULT {
    (Self<H>(t).*H)(static_cast<UINT>(w), l);
    return 0;
  });
}

// The argument is FALSE when the session goes on after all, so a handler should do its final work
// only on TRUE.
template <auto H>
requires HandlerFor<H, BOOL>
constexpr MessageMapEntry OnEndSession() {
  return WindowEntry(WM_ENDSESSION, [](CCmdTarget& t, WPARAM w, LPARAM) -> LRESULT {
    (Self<H>(t).*H)(static_cast<BOOL>(w));
    return 0;
  });
}

}  // namespace platform::msgmap

// Each macro ends in a comma, so the entries can follow one another in an initializer list.
// ThisClass must be in scope, and the handler's name must not be overloaded, because the template
// argument could not be deduced from an overload set.
#define ON_WM_CREATE() ::platform::msgmap::OnCreate<&ThisClass::OnCreate>(),
#define ON_WM_DESTROY() ::platform::msgmap::NoArgs<&ThisClass::OnDestroy>(WM_DESTROY),
#define ON_WM_NCDESTROY() ::platform::msgmap::NoArgs<&ThisClass::OnNcDestroy>(WM_NCDESTROY),
#define ON_WM_CLOSE() ::platform::msgmap::NoArgs<&ThisClass::OnClose>(WM_CLOSE),
#define ON_WM_SIZE() ::platform::msgmap::OnSize<&ThisClass::OnSize>(),
#define ON_WM_MOVE() ::platform::msgmap::OnMove<&ThisClass::OnMove>(),
#define ON_WM_SHOWWINDOW() ::platform::msgmap::OnShowWindow<&ThisClass::OnShowWindow>(),
#define ON_WM_ACTIVATE() ::platform::msgmap::OnActivate<&ThisClass::OnActivate>(),
#define ON_WM_DISPLAYCHANGE() ::platform::msgmap::OnDisplayChange<&ThisClass::OnDisplayChange>(),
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
// For this message wParam holds a character code, not a virtual-key code; the unpacking is the
// same.
#define ON_WM_CHAR() ::platform::msgmap::Key<&ThisClass::OnChar>(WM_CHAR),
// The other window is the one losing the focus here, and the one receiving it in WM_KILLFOCUS.
#define ON_WM_SETFOCUS() ::platform::msgmap::OtherWindow<&ThisClass::OnSetFocus>(WM_SETFOCUS),
#define ON_WM_KILLFOCUS() ::platform::msgmap::OtherWindow<&ThisClass::OnKillFocus>(WM_KILLFOCUS),
#define ON_WM_TIMER() ::platform::msgmap::OnTimer<&ThisClass::OnTimer>(),
#define ON_WM_HSCROLL() ::platform::msgmap::Scroll<&ThisClass::OnHScroll>(WM_HSCROLL),
#define ON_WM_VSCROLL() ::platform::msgmap::Scroll<&ThisClass::OnVScroll>(WM_VSCROLL),
#define ON_WM_QUERYNEWPALETTE() ::platform::msgmap::NoArgs<&ThisClass::OnQueryNewPalette>(WM_QUERYNEWPALETTE),
#define ON_WM_PALETTECHANGED() \
  ::platform::msgmap::OtherWindow<&ThisClass::OnPaletteChanged>(WM_PALETTECHANGED),
#define ON_WM_WININICHANGE() ::platform::msgmap::OnWinIniChange<&ThisClass::OnWinIniChange>(),
#define ON_WM_SYSCOMMAND() ::platform::msgmap::OnSysCommand<&ThisClass::OnSysCommand>(),
#define ON_WM_QUERYENDSESSION() ::platform::msgmap::NoArgs<&ThisClass::OnQueryEndSession>(WM_QUERYENDSESSION),
#define ON_WM_ENDSESSION() ::platform::msgmap::OnEndSession<&ThisClass::OnEndSession>(),
