#pragma once
// For tests only: the timers' clock held in the test's hand, and probes of the running timers.
// While a ManualClock exists, time stands still until the test advances it, and due timers fire
// synchronously inside AdvanceBy.

#include <chrono>
#include <cstddef>

#include "platform/private/TestHooks.h"
#include "platform/win/Timers.h"

namespace platform::testing {

// How many timers are running, and whether (window, id) runs.
using hooks::RunningTimerCount;
using hooks::TimerRuns;

// Wakes every timer on the real clock that this thread set at once, due or not, as Qt's own
// rounding or a coarse system timer may wake one a little early; for tests of the guard that puts
// such a wake-up off until the timer is due.
using hooks::WakeRealTimersNow;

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

}  // namespace platform::testing
