#pragma once
// For tests only: a way to act while CopyFileA has a copy in flight. The program never sets it.

#include "platform/private/TestHooks.h"

namespace platform::testing {

// Runs inside CopyFileA once its temporary holds every byte, just before it takes the target's
// name. Null (the default) for none.
using hooks::SetBeforeCopyRename;

}  // namespace platform::testing
