#include "tools/picture-mirror/HeadGate.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace mirror {
namespace {

// Accepted at most in one turn before the waiting heads are read again: a full listen queue, and
// never so many that a connection accepted in this turn makes room for a later one of the same turn
// before its head could be read.
constexpr std::size_t kAcceptsPerTurn = 4096;
constexpr int kEventsPerTurn = 1024;
constexpr auto kPauseWhenOutOfFiles = std::chrono::milliseconds(100);

bool Watch(int epoll, int op, int fd, std::uint32_t events) {
  epoll_event e{};
  e.events = events;
  e.data.fd = fd;
  return ::epoll_ctl(epoll, op, fd, &e) == 0;
}

}  // namespace

HeadGate::HeadGate(int listener, GateLimits limits, Judge judge, Admit admit, Refusal refusal)
    : m_listener(listener),
      m_limits(limits),
      m_judge(std::move(judge)),
      m_admit(std::move(admit)),
      m_refusal(std::move(refusal)),
      m_epoll(::epoll_create1(EPOLL_CLOEXEC)),
      m_wake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  if (m_epoll < 0 || m_wake < 0 || !Watch(m_epoll, EPOLL_CTL_ADD, m_wake, EPOLLIN) ||
      !Watch(m_epoll, EPOLL_CTL_ADD, m_listener, EPOLLIN)) {
    const std::string why = std::strerror(errno);
    if (m_epoll >= 0) ::close(m_epoll);
    if (m_wake >= 0) ::close(m_wake);
    throw std::runtime_error("cannot open the door: " + why);
  }
  m_bySock.reserve(m_limits.maxWaiting);
}

HeadGate::~HeadGate() {
  for (List* list : {&m_heads, &m_refused})
    for (Waiting& w : *list) ::close(w.sock);
  ::close(m_wake);
  ::close(m_epoll);
}

// Nothing reads the eventfd back to zero, so a Stop that comes before Run still ends it at its
// first poll.
void HeadGate::Stop() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(m_wake, &one, sizeof one);
}

bool HeadGate::Run() {
  std::array<epoll_event, kEventsPerTurn> events;
  for (;;) {
    Clock::time_point now = Clock::now();
    const bool paused = now < m_pauseUntil;
    if (!paused && m_pauseUntil != Clock::time_point{}) {
      if (!WatchListener(true)) return false;
      m_pauseUntil = {};
    }
    Clock::time_point next = paused ? m_pauseUntil : now + std::chrono::seconds(1);
    if (!m_heads.empty()) next = std::min(next, m_heads.front().deadline);
    if (!m_refused.empty()) next = std::min(next, m_refused.front().deadline);
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - now).count();
    const int n =
        ::epoll_wait(m_epoll, events.data(), kEventsPerTurn, static_cast<int>(std::max<long long>(0, wait)));
    if (n < 0 && errno != EINTR) return false;
    now = Clock::now();

    // Heads first: the connections here came before any that is waiting to be accepted.
    bool incoming = false;
    for (int i = 0; i < n; ++i) {
      const int fd = events[i].data.fd;
      if (fd == m_wake) return true;
      if (fd == m_listener) {
        incoming = true;
      } else {
        Ready(fd, now);
      }
    }
    Expire(now);
    if (incoming) Accept(now);
  }
}

bool HeadGate::WatchListener(bool on) {
  return Watch(m_epoll, EPOLL_CTL_MOD, m_listener, on ? std::uint32_t{EPOLLIN} : 0u);
}

void HeadGate::Ready(int sock, Clock::time_point now) {
  // A connection closed earlier in the same turn is no longer known; its number is not reused
  // before the turn's accepts.
  const auto found = m_bySock.find(sock);
  if (found == m_bySock.end()) return;
  if (found->second->head) {
    Read(found->second, now);
  } else {
    Drain(found->second);
  }
}

void HeadGate::Expire(Clock::time_point now) {
  while (!m_heads.empty() && m_heads.front().deadline <= now) Refuse(m_heads.begin(), m_refusal(408), now);
  while (!m_refused.empty() && m_refused.front().deadline <= now) Forget(m_refused.begin());
}

void HeadGate::Accept(Clock::time_point now) {
  const std::size_t most = std::clamp<std::size_t>(m_limits.maxWaiting / 2, 1, kAcceptsPerTurn);
  for (std::size_t i = 0; i < most; ++i) {
    const int sock = ::accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (sock < 0) {
      if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO) continue;
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        // Out of descriptors: the one waiting longest makes room; with none, try again shortly
        // instead of spinning on a listener that stays readable.
        if (WaitingCount() > 0) {
          Evict();
          continue;
        }
        if (WatchListener(false)) m_pauseUntil = now + kPauseWhenOutOfFiles;
      }
      return;  // the queue is empty (EAGAIN), or the error is not ours to mend
    }
    if (WaitingCount() >= m_limits.maxWaiting) Evict();
    if (!Watch(m_epoll, EPOLL_CTL_ADD, sock, EPOLLIN)) {
      ::close(sock);  // no room in the set: as if the connection had failed
      continue;
    }
    Waiting w;
    w.sock = sock;
    w.arrived = now;
    w.deadline = now + m_limits.headDeadline;
    w.head = std::make_unique<RequestHead>(m_limits.headBytes);
    m_heads.push_back(std::move(w));
    m_bySock.emplace(sock, std::prev(m_heads.end()));
  }
}

void HeadGate::Evict() {
  // One already refused goes first (its answer has been sent), else the one waiting longest.
  Forget(m_refused.empty() ? m_heads.begin() : m_refused.begin());
}

void HeadGate::Forget(List::iterator w) {
  ::close(w->sock);  // which also takes it out of the epoll set
  m_bySock.erase(w->sock);
  (w->head ? m_heads : m_refused).erase(w);
}

void HeadGate::Read(List::iterator w, Clock::time_point now) {
  switch (w->head->ReadFrom(w->sock)) {
    case RequestHead::State::More:
      return;
    case RequestHead::State::Closed:
      Forget(w);
      return;
    case RequestHead::State::TooLarge:
      Refuse(w, m_refusal(431), now);
      return;
    case RequestHead::State::Bad:
      Refuse(w, m_refusal(400), now);
      return;
    case RequestHead::State::Done:
      break;
  }
  if (std::optional<std::string> refusal = m_judge(w->head->Header())) {
    Refuse(w, *refusal, now);
    return;
  }
  // No longer ours: out of the set before another thread may close it and the number comes back.
  const int sock = w->sock;
  std::unique_ptr<RequestHead> head = std::move(w->head);
  Watch(m_epoll, EPOLL_CTL_DEL, sock, 0);
  m_bySock.erase(sock);
  m_heads.erase(w);
  m_admit(sock, std::move(head));
}

void HeadGate::Refuse(List::iterator w, const std::string& answer, Clock::time_point now) {
  // A fresh connection's send buffer holds these few hundred bytes whole; what does not fit is not
  // waited for.
  [[maybe_unused]] const ssize_t sent =
      ::send(w->sock, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  ::shutdown(w->sock, SHUT_WR);
  w->head.reset();
  w->deadline = now + m_limits.linger;
  m_refused.splice(m_refused.end(), m_heads, w);  // the iterator, and so m_bySock, stays valid
}

void HeadGate::Drain(List::iterator w) {
  static thread_local std::array<char, 16 * 1024> sink;
  for (;;) {
    const ssize_t n = ::recv(w->sock, sink.data(), sink.size(), MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0 || (w->drained += static_cast<std::size_t>(n)) >= m_limits.lingerBytes) {
      Forget(w);
      return;
    }
  }
}

}  // namespace mirror
