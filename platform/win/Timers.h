#pragma once
// Window timers. A timer is keyed by its window and id: a second SetTimer with the same pair
// replaces the first and counts its period afresh from the call. A due timer arrives as WM_TIMER
// (wParam the id) through the window's message map, or as a call of its callback when it has
// one. Timers run on the user-interface thread, inside any event loop including modal ones, and
// end with their window.
//
// Tests replace the clock: while a platform::ManualClock exists, time stands still until the test
// advances it, and due timers fire synchronously inside AdvanceBy.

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
// How many timers are running, for tests.
std::size_t ActiveTimerCount();
// Whether (window, id) runs, and its period; for tests.
bool IsTimerActive(HWND hWnd, UINT_PTR nIDEvent);

// A clock that moves only when told. Installing one moves the running timers onto it (each due
// one period after installation); removing it puts them back on real time. One at a time.
class ManualClock {
 public:
  ManualClock();
  ~ManualClock();
  ManualClock(const ManualClock&) = delete;
  ManualClock& operator=(const ManualClock&) = delete;

  // Moves time on by ms, firing every timer that falls due on the way, in deadline order (ties
  // in the order they were set), on the calling thread. A timer set or reset by a handler during
  // the advance counts from the moment of its firing and fires again if it falls due in time.
  void AdvanceBy(std::chrono::milliseconds ms);
  void AdvanceBy(unsigned ms) { AdvanceBy(std::chrono::milliseconds(ms)); }
  // Milliseconds advanced since installation.
  std::chrono::milliseconds Elapsed() const;
};

}  // namespace platform
