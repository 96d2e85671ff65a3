#include "platform/testing/MessageQueueWindow.h"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace platform::testing {

class MessageQueueWindow::Target : public MessageTarget {
 public:
  void Post(UINT message, WPARAM wParam, LPARAM lParam) override {
    {
      std::lock_guard lock(mutex);
      queue.push_back({hwnd, message, wParam, lParam});
    }
    ready.notify_all();
  }
  // Returns 0 once the message is queued, without waiting for a reader.
  LRESULT Send(UINT message, WPARAM wParam, LPARAM lParam) override {
    Post(message, wParam, lParam);
    return 0;
  }

  HWND hwnd = nullptr;
  mutable std::mutex mutex;
  std::condition_variable ready;
  std::deque<QueuedMessage> queue;
};

MessageQueueWindow::MessageQueueWindow() : m_target(std::make_shared<Target>()) {
  m_hwnd = RegisterWindowHandle(m_target);
  std::lock_guard lock(m_target->mutex);
  // The handle exists only after registration, and by then another thread may be in Post, hence
  // the lock.
  m_target->hwnd = m_hwnd;
}

MessageQueueWindow::~MessageQueueWindow() { Close(); }

void MessageQueueWindow::Close() { ReleaseWindowHandle(m_hwnd); }

std::optional<QueuedMessage> MessageQueueWindow::Wait(std::chrono::milliseconds timeout) {
  std::unique_lock lock(m_target->mutex);
  // The queue is tested before sleeping, so a waiting message returns at once even with a zero
  // timeout.
  if (!m_target->ready.wait_for(lock, timeout, [&] { return !m_target->queue.empty(); })) {
    return std::nullopt;
  }
  QueuedMessage message = m_target->queue.front();
  m_target->queue.pop_front();
  return message;
}

std::size_t MessageQueueWindow::Pending() const {
  std::lock_guard lock(m_target->mutex);
  return m_target->queue.size();
}

}  // namespace platform::testing
