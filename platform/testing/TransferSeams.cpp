#include "platform/testing/TransferSeams.h"

#include <algorithm>

#include "platform/private/TestHooks.h"

namespace platform::testing {

// At least a millisecond: a window of none would mean the real one.
ScopedSlowTransferWindow::ScopedSlowTransferWindow(std::chrono::milliseconds window) {
  hooks::SetSlowTransferWindow(std::max(window, std::chrono::milliseconds(1)));
}

ScopedSlowTransferWindow::~ScopedSlowTransferWindow() {
  hooks::SetSlowTransferWindow(std::chrono::milliseconds(0));
}

}  // namespace platform::testing
