#pragma once
// For tests only: what a test that drives InitInstance and Run itself needs of a run.

#include "platform/private/TestHooks.h"

namespace platform::testing {

// Forgets the quit message of an earlier run: RunApplication starts with it, and so does a test
// that drives InitInstance and Run itself.
using hooks::BeginRun;
// The program's first quit was its own (File > Exit and the like), not the desktop's.
using hooks::QuitWasRequested;

}  // namespace platform::testing
