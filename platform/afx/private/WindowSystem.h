#pragma once
// For the window core only: what the window core needs to know of the window system underneath
// Qt (X11, Wayland, or none at all: offscreen, minimal, vnc). Every question copes with a platform
// that cannot answer it; nothing here is asked of a native interface that is not there.

#include <functional>
#include <optional>

class QWidget;

namespace platform {

// Whether a top-level window can put itself where it likes. X11 and the platforms without a
// window system can; a Wayland client cannot: the compositor places every window.
bool WindowsPlaceThemselves();

// On X11, whether top's window has reached the screen (it is mapped); nothing where that cannot
// be asked (another platform, no native window yet, a window already gone).
std::optional<bool> IsMappedOnScreen(const QWidget* top);
// On X11, asks the window server once more to map top's window; nothing elsewhere.
void AskToMapAgain(const QWidget* top);

// Calls gone, once and on the user-interface thread's next turn, when top's native window is
// destroyed by someone else (another client of the X server: xdotool windowclose, a session that
// kills windows). Its own end is not reported: the watch ends with top. Nothing on other platforms.
void WatchForDestructionFromOutside(QWidget* top, std::function<void()> gone);

// On X11, calls configured (on the user-interface thread, before Qt handles it) for every
// configure event of top's window, whether Qt passes it on as a move or resize or not: a window
// manager that refuses a size answers with the window's unchanged geometry, which Qt passes over.
// Nothing on other platforms.
void WatchConfigureEvents(QWidget* top, std::function<void()> configured);

// From now on, lost is called when the connection to the display breaks in a way that Qt does
// not report by exit() (which atexit handlers see). Qt's Wayland client says so in a warning and
// ends the process with _exit(1) straight after it; lost runs in between, on whichever thread Qt
// noticed it, and must not return (it ends the process itself). Qt's other words pass on as before.
void WatchForDisplayLoss(void (*lost)());

}  // namespace platform
