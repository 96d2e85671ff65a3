#include "platform/testing/ManualClock.h"

#include "platform/private/TestHooks.h"

namespace platform::testing {

ManualClock::ManualClock() { hooks::StartManualClock(); }

ManualClock::~ManualClock() { hooks::StopManualClock(); }

void ManualClock::AdvanceBy(std::chrono::milliseconds ms) { hooks::AdvanceManualClock(ms); }

std::chrono::milliseconds ManualClock::Elapsed() const { return hooks::ManualClockElapsed(); }

}  // namespace platform::testing
