#pragma once
// For tests only: the emulated system palette as it stands, after the realizations so far.

#include "platform/private/TestHooks.h"

namespace platform::testing {

using hooks::SystemPaletteEntries;

}  // namespace platform::testing
