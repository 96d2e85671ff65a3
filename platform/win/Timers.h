#pragma once
// Window timers. A timer is keyed by its window and id: a second SetTimer with the same pair
// replaces the first and counts its period afresh from the call. A due timer arrives as WM_TIMER
// (wParam the id) through the window's message map, or as a call of its callback when it has
// one. Timers run on the user-interface thread, inside any event loop including modal ones, and
// end with their window.
//
// Tests replace the clock with a manual one (platform/private/TestHooks.h, and the test-facing
// platform/testing/ManualClock.h).

#include <chrono>
#include <cstddef>

#include "platform/win/Types.h"

using TIMERPROC = void (*)(HWND hwnd, UINT message, UINT_PTR idEvent, DWORD time);

// The shortest period; a smaller one is raised to it, as the system does.
constexpr UINT USER_TIMER_MINIMUM = 10;

// Starts or restarts a timer; returns the id (nonzero) or 0 when the window is gone. With no
// window a new id is chosen and lpTimerFunc, which must be given, is called when due.
UINT_PTR SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc);
// FALSE when no such timer runs.
BOOL KillTimer(HWND hWnd, UINT_PTR uIDEvent);
// Milliseconds since some fixed moment, on the timers' clock (the manual one while installed).
DWORD GetTickCount();

namespace platform {

// Ends every timer of a window; its destruction calls this.
void KillWindowTimers(HWND hWnd);

}  // namespace platform
