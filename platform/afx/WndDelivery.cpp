// Messages posted and sent to a window from any thread: they travel as Qt events to the window's
// bridge object and are dispatched on the window's own thread. Besides, the other functions that
// reach a window by its handle.

#include <QCoreApplication>
#include <QEvent>
#include <QThread>
#include <future>
#include <mutex>

#include "platform/afx/private/WndImpl.h"

namespace platform {

namespace {

QEvent::Type PostedMessageType() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}
QEvent::Type SentMessageType() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

class PostedMessageEvent : public QEvent {
 public:
  PostedMessageEvent(UINT m, WPARAM w, LPARAM l)
      : QEvent(PostedMessageType()), message(m), wParam(w), lParam(l) {}
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

// A message sent from another thread: the sender waits on the result, which is 0 when the
// window goes before the event is handled (the event is then destroyed unhandled).
class SentMessageEvent : public QEvent {
 public:
  SentMessageEvent(UINT m, WPARAM w, LPARAM l)
      : QEvent(SentMessageType()), message(m), wParam(w), lParam(l) {}
  ~SentMessageEvent() override {
    if (!answered) result.set_value(0);
  }
  void Answer(LRESULT value) {
    answered = true;
    result.set_value(value);
  }
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  std::promise<LRESULT> result;
  bool answered = false;
};

// Qt hands an event from the posting thread to the window's thread under its own locks, which
// the thread sanitizer cannot see into. Both sides also pass through this mutex, the poster after
// it has filled the event and the receiver before it reads one, so the hand-off is visibly
// ordered; it costs one uncontended lock per cross-thread message.
std::mutex& EventHandOff() {
  static auto* handOff = new std::mutex;  // never destroyed: workers may post during exit
  return *handOff;
}
void PublishEvent() { std::lock_guard lock(EventHandOff()); }

}  // namespace

void WindowTarget::Post(UINT message, WPARAM wParam, LPARAM lParam) {
  std::lock_guard lock(m_mutex);
  if (!m_receiver) return;
  auto* event = new PostedMessageEvent(message, wParam, lParam);
  PublishEvent();
  QCoreApplication::postEvent(m_receiver, event);
}

LRESULT WindowTarget::Send(UINT message, WPARAM wParam, LPARAM lParam) {
  std::unique_lock lock(m_mutex);
  if (!m_receiver || !m_wnd) return 0;
  if (QThread::currentThread() == m_receiver->thread()) {
    CWnd* wnd = m_wnd;
    lock.unlock();
    return WindowImpl::Call(wnd, message, wParam, lParam);
  }
  auto* event = new SentMessageEvent(message, wParam, lParam);
  std::future<LRESULT> answer = event->result.get_future();
  PublishEvent();
  QCoreApplication::postEvent(m_receiver, event);
  lock.unlock();
  return answer.get();
}

bool WindowBridge::event(QEvent* event) {
  PublishEvent();  // the receiving half of the hand-off, before the event is read
  if (event->type() == PostedMessageType()) {
    auto* posted = static_cast<PostedMessageEvent*>(event);
    if (m_wnd) {
      DispatchScope scope;
      WindowImpl::Call(m_wnd, posted->message, posted->wParam, posted->lParam);
    }
    return true;
  }
  if (event->type() == SentMessageType()) {
    auto* sent = static_cast<SentMessageEvent*>(event);
    if (m_wnd) {
      DispatchScope scope;
      sent->Answer(WindowImpl::Call(m_wnd, sent->message, sent->wParam, sent->lParam));
    }
    return true;
  }
  return QObject::event(event);
}

}  // namespace platform

// Handle-level window functions.

BOOL GetClientRect(HWND hwnd, LPRECT rect) {
  if (!rect) return FALSE;
  if (hwnd && hwnd == GetDesktopWindow()) return platform::DesktopClientRect(rect);
  CWnd* wnd = CWnd::FromHandle(hwnd);
  if (!wnd) return FALSE;
  wnd->GetClientRect(rect);
  return TRUE;
}

HWND GetParent(HWND hwnd) {
  CWnd* wnd = CWnd::FromHandle(hwnd);
  CWnd* parent = wnd ? wnd->GetParent() : nullptr;
  return parent ? parent->m_hWnd : nullptr;
}
