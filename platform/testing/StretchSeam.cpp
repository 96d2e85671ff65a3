#include "platform/testing/StretchSeam.h"

#include "platform/private/TestHooks.h"

namespace platform::testing {

void TryStretchHelpers(int helpers, int failingFrom) { hooks::SetStretchHelperStarts(helpers, failingFrom); }

}  // namespace platform::testing
