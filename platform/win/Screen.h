#pragma once
// The screen as the program sees it: the desktop window, whose client rectangle is the primary
// screen, and the screen metrics.

#include "platform/win/Types.h"

constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;

// The desktop window: a handle that always exists; its client rectangle is the primary screen.
HWND GetDesktopWindow();
int GetSystemMetrics(int index);

namespace platform {
// The primary screen's rectangle, (0, 0) at its top-left corner: 0 x 0 when there is no screen.
RECT PrimaryScreenRect();
}  // namespace platform
