/*
 * Fetches the palette by value, so later realizations leave a result unchanged.
 */
#include "platform/testing/SystemPalette.h"

#include "platform/private/TestHooks.h"

namespace platform {

std::array<COLORREF, 256> GetSystemPaletteEntries() { return hooks::SystemPaletteEntries(); }

}  // namespace platform
