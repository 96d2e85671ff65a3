#pragma once
// For tests only: device contexts report the display depth a test pretends, such as a palette
// display with 8 bits per pixel; 0 goes back to the real display.

namespace platform {

void OverrideDisplayBitsPerPixel(int bits);

}  // namespace platform
