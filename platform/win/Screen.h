#pragma once
// The screen metrics. The desktop window, whose client rectangle is the primary screen, is with
// the other handle-level window functions in Window.h.

#include "platform/win/Types.h"

constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;

int GetSystemMetrics(int index);

namespace platform {
// The primary screen's rectangle, (0, 0) at its top-left corner: 0 x 0 when there is no screen.
RECT PrimaryScreenRect();
}  // namespace platform
