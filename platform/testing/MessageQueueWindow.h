#pragma once
// For tests and benchmarks only: a window handle backed by a plain queue.

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>

#include "platform/win/Handles.h"

namespace platform::testing {

struct QueuedMessage {
  HWND hwnd = nullptr;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
};

// A handle backed by a plain queue: what a test, or any code without a window, uses to receive
// posted messages. The handle is released with the object.
class MessageQueueWindow {
 public:
  MessageQueueWindow();
  ~MessageQueueWindow();
  MessageQueueWindow(const MessageQueueWindow&) = delete;
  MessageQueueWindow& operator=(const MessageQueueWindow&) = delete;

  HWND Handle() const { return m_hwnd; }
  // Waits up to the time-out for the next message.
  std::optional<QueuedMessage> Wait(std::chrono::milliseconds timeout);
  std::size_t Pending() const;
  // Releases the handle early, as a destroyed window would.
  void Close();

 private:
  class Target;
  std::shared_ptr<Target> m_target;
  HWND m_hwnd = nullptr;
};

}  // namespace platform::testing
