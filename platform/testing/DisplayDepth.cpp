/*
 * Forwards the depth as given; nothing here restores it afterwards.
 */
#include "platform/testing/DisplayDepth.h"

#include "platform/private/TestHooks.h"

namespace platform {

void OverrideDisplayBitsPerPixel(int bits) { hooks::OverrideDisplayBitsPerPixel(bits); }

}  // namespace platform
