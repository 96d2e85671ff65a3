#pragma once
// For tests only: device contexts report the display depth a test pretends, such as a palette
// display with 8 bits per pixel; 0 goes back to the real display.

#include "platform/private/TestHooks.h"

namespace platform::testing {

using hooks::OverrideDisplayBitsPerPixel;

}  // namespace platform::testing
