/*
 * Hands the hook straight to platform::hooks and keeps no state here.
 */
#include "platform/testing/CopySeam.h"

#include "platform/private/TestHooks.h"

namespace platform::testing {

void SetBeforeCopyRename(void (*hook)()) { hooks::SetBeforeCopyRename(hook); }

}  // namespace platform::testing
