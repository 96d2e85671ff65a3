#include "platform/win/Sleep.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/testing/SleepHook.h"

namespace {

std::mutex g_hookMutex;
std::shared_ptr<const std::function<void(DWORD)>> g_hook;

}  // namespace

void Sleep(DWORD dwMilliseconds) {
  std::shared_ptr<const std::function<void(DWORD)>> hook;
  {
    std::lock_guard lock(g_hookMutex);
    hook = g_hook;
  }
  if (hook) {
    (*hook)(dwMilliseconds);
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(dwMilliseconds));
}

namespace platform::testing {

ScopedSleepHook::ScopedSleepHook(std::function<void(DWORD)> hook) {
  auto installed = std::make_shared<const std::function<void(DWORD)>>(std::move(hook));
  std::lock_guard lock(g_hookMutex);
  g_hook = std::move(installed);
}

ScopedSleepHook::~ScopedSleepHook() {
  std::lock_guard lock(g_hookMutex);
  g_hook.reset();
}

}  // namespace platform::testing
