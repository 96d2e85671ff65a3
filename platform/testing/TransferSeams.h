#pragma once
// For tests only: the slow-transfer floor judged over a shorter window, so that a test sees a
// drip fail in a second or two instead of a minute. The program never uses it; the floor itself
// (bytes per second) stays as it is.

#include <chrono>

namespace platform::testing {

class ScopedSlowTransferWindow {
 public:
  explicit ScopedSlowTransferWindow(std::chrono::milliseconds window);
  ~ScopedSlowTransferWindow();
  ScopedSlowTransferWindow(const ScopedSlowTransferWindow&) = delete;
  ScopedSlowTransferWindow& operator=(const ScopedSlowTransferWindow&) = delete;
};

}  // namespace platform::testing
