#pragma once
// For tests only: how the stretch's helper threads start, set before the process's first stretch
// (they start with it and live as long as the process): so many helpers tried, and the start of
// helper failingFrom and of every later one failing as one the system cannot give would.

#include "platform/private/TestHooks.h"

namespace platform::testing {

using hooks::SetStretchHelperStarts;

}  // namespace platform::testing
