#pragma once
// For benchmarks and tests only: see how long each file-system call that replaces or removes a
// picture file takes, as the worker makes it. The program never sets it.

#include "platform/private/TestHooks.h"

namespace platform::testing {

using hooks::FileCall;
// Called after each such call with what it took. Null (the default) for none.
using hooks::FileCallObserver;
using hooks::SetFileCallObserver;

}  // namespace platform::testing
