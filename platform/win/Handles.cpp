#include "platform/win/Handles.h"

#include <unordered_map>

namespace platform {
namespace {

struct HandleTable {
  std::mutex mutex;
  std::unordered_map<std::uintptr_t, std::shared_ptr<MessageTarget>> targets;
  std::uintptr_t next = 0x10000;  // small values look like mistakes in a debugger; skip them
};

HandleTable& Table() {
  // Never destroyed: a worker thread may still post while static destructors run at exit.
  static HandleTable* table = new HandleTable;
  return *table;
}

std::uintptr_t Key(HWND hwnd) { return reinterpret_cast<std::uintptr_t>(hwnd); }

}  // namespace

HWND RegisterWindowHandle(std::shared_ptr<MessageTarget> target) {
  auto& table = Table();
  std::lock_guard lock(table.mutex);
  const std::uintptr_t id = table.next;
  table.next += 4;
  table.targets.emplace(id, std::move(target));
  return reinterpret_cast<HWND>(id);
}

void ReleaseWindowHandle(HWND hwnd) {
  std::shared_ptr<MessageTarget> doomed;
  {
    auto& table = Table();
    std::lock_guard lock(table.mutex);
    auto it = table.targets.find(Key(hwnd));
    if (it == table.targets.end()) return;
    doomed = std::move(it->second);
    table.targets.erase(it);
  }
  // The target dies here, outside the lock, in case its destructor does real work.
}

std::shared_ptr<MessageTarget> LookupWindowHandle(HWND hwnd) {
  if (!hwnd) return nullptr;
  auto& table = Table();
  std::lock_guard lock(table.mutex);
  auto it = table.targets.find(Key(hwnd));
  return it == table.targets.end() ? nullptr : it->second;
}

}  // namespace platform

BOOL PostMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!hwnd) return FALSE;
  auto& table = platform::Table();
  // Post under the lock: ReleaseWindowHandle takes it too, so a window being destroyed on its own
  // thread can never be posted to half-way through.
  std::lock_guard lock(table.mutex);
  auto it = table.targets.find(platform::Key(hwnd));
  if (it == table.targets.end()) return FALSE;
  it->second->Post(message, wParam, lParam);
  return TRUE;
}

LRESULT SendMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto target = platform::LookupWindowHandle(hwnd);
  return target ? target->Send(message, wParam, lParam) : 0;
}

BOOL IsWindow(HWND hwnd) { return platform::LookupWindowHandle(hwnd) ? TRUE : FALSE; }
