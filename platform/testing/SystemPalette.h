#pragma once
// For tests only: the emulated system palette as it stands, after the realizations so far.

#include <array>

#include "platform/imaging/Palette.h"

namespace platform {

std::array<COLORREF, 256> GetSystemPaletteEntries();

}  // namespace platform
