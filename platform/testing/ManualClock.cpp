/*
 * Passes the timer probes and the clock through to platform::hooks. A ManualClock holds no state:
 * its constructor starts the one shared clock and its destructor stops it, so lifetimes must not
 * overlap.
 */
#include "platform/testing/ManualClock.h"

#include "platform/private/TestHooks.h"

namespace platform {

std::size_t ActiveTimerCount() { return hooks::RunningTimerCount(); }

bool IsTimerActive(HWND hWnd, UINT_PTR nIDEvent) { return hooks::TimerRuns(hWnd, nIDEvent); }

void WakeRealTimersNow() { hooks::WakeRealTimersNow(); }

ManualClock::ManualClock() { hooks::StartManualClock(); }

ManualClock::~ManualClock() { hooks::StopManualClock(); }

void ManualClock::AdvanceBy(std::chrono::milliseconds ms) { hooks::AdvanceManualClock(ms); }

std::chrono::milliseconds ManualClock::Elapsed() const { return hooks::ManualClockElapsed(); }

}  // namespace platform
