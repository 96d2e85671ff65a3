#pragma once
// For tests only: while a hook is installed, Sleep calls it with the milliseconds asked for
// instead of sleeping, on the sleeping thread, so a test can see each wait and end it when it
// likes. The program never installs one.

#include <functional>

#include "platform/win/Types.h"

namespace platform::testing {

class ScopedSleepHook {
 public:
  explicit ScopedSleepHook(std::function<void(DWORD)> hook);
  // A thread already inside the hook finishes it; later Sleep calls sleep for real again.
  ~ScopedSleepHook();
  ScopedSleepHook(const ScopedSleepHook&) = delete;
  ScopedSleepHook& operator=(const ScopedSleepHook&) = delete;
};

}  // namespace platform::testing
