#pragma once
// Bringing lumastra's window to the front on X11, for MPRIS's Raise: the launcher knows the
// program's pid, and Qt marks each window it makes with _NET_WM_PID. With a window manager the
// request goes to it as _NET_ACTIVE_WINDOW (as a pager sends it, since a person asked for it), so
// it maps, raises and focuses the window as it does for its own task bar; without one, the window
// is raised directly. On Wayland no program may raise another's window: there it does nothing.

#include <sys/types.h>

namespace show {

// True when a window of pid was found on $DISPLAY and asked to come to the front.
bool RaiseWindowOf(pid_t pid);

}  // namespace show
