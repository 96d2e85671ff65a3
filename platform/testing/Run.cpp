/*
 * Passes a test's run-state calls straight to the private hooks.
 */
#include "platform/testing/Run.h"

#include "platform/private/TestHooks.h"

namespace platform {

void BeginRun() { hooks::BeginRun(); }

bool QuitWasRequested() { return hooks::QuitWasRequested(); }

}  // namespace platform
