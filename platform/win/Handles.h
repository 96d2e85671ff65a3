#pragma once
// Window handles as ids in a process-wide table. A handle names a MessageTarget; once the target
// is released the handle is dead for good (ids are never reused), so a post from a worker thread
// to a window that has gone is a quiet no-op rather than a touch of freed memory.

#include <memory>
#include <mutex>

#include "platform/win/Types.h"

namespace platform {

// What stands behind a window handle. Post may be called from any thread, while the table's lock
// is held, so it must only queue and never call back into the table. Send runs on the caller's
// thread, which for a real window is its owner thread.
class MessageTarget {
 public:
  virtual ~MessageTarget() = default;
  virtual void Post(UINT message, WPARAM wParam, LPARAM lParam) = 0;
  virtual LRESULT Send(UINT message, WPARAM wParam, LPARAM lParam) = 0;
};

HWND RegisterWindowHandle(std::shared_ptr<MessageTarget> target);
// After this returns no Post to the target is running or can start.
void ReleaseWindowHandle(HWND hwnd);
std::shared_ptr<MessageTarget> LookupWindowHandle(HWND hwnd);

}  // namespace platform

BOOL PostMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT SendMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
BOOL IsWindow(HWND hwnd);
inline BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return PostMessageA(hwnd, message, wParam, lParam);
}
inline LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return SendMessageA(hwnd, message, wParam, lParam);
}
