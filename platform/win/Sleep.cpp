#include "platform/win/Sleep.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/private/TestHooks.h"

namespace {

using Hook = std::shared_ptr<const std::function<void(DWORD)>>;

// Never destroyed: a detached worker may still be asleep when the process ends.
struct HookSlot {
  std::mutex mutex;
  Hook hook;
};
HookSlot& Slot() {
  static HookSlot* const slot = new HookSlot;
  return *slot;
}

}  // namespace

void Sleep(DWORD dwMilliseconds) {
  Hook hook;
  {
    std::lock_guard lock(Slot().mutex);
    hook = Slot().hook;
  }
  if (hook) {
    (*hook)(dwMilliseconds);
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(dwMilliseconds));
}

namespace platform::hooks {

void SetSleepHook(std::function<void(DWORD)> hook) {
  // The old hook is let go after the lock: a sleeping thread may still hold it.
  Hook installed = hook ? std::make_shared<const std::function<void(DWORD)>>(std::move(hook)) : nullptr;
  std::lock_guard lock(Slot().mutex);
  Slot().hook.swap(installed);
}

}  // namespace platform::hooks
