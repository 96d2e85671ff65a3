/*
 * Ties the sleep hook to an object's lifetime.
 */
#include "platform/testing/SleepHook.h"

#include <utility>

#include "platform/private/TestHooks.h"

namespace platform::testing {

ScopedSleepHook::ScopedSleepHook(std::function<void(DWORD)> hook) { hooks::SetSleepHook(std::move(hook)); }

// Clears the hook without restoring an earlier one: scopes must not nest.
ScopedSleepHook::~ScopedSleepHook() { hooks::SetSleepHook(nullptr); }

}  // namespace platform::testing
