/*
 * Runs one poll loop that holds new connections until their first request head is whole, then
 * hands them on or answers and closes them. Run polls a wake-up descriptor, the listener and the
 * waiting sockets; Read moves a connection on to the judge, and Refuse turns it into one that
 * Drain empties until its linger ends. A null head marks that second phase, and a socket of -1
 * marks an entry for removal. Stop reaches the loop through the wake-up descriptor, while
 * m_waiting has no lock and belongs to the thread in Run.
 */
#include "tools/picture-mirror/HeadGate.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <stdexcept>

namespace mirror {
namespace {

constexpr int kAcceptsPerTurn = 64;  // so that reading the waiting heads never starves
constexpr auto kPauseWhenOutOfFiles = std::chrono::milliseconds(100);

}  // namespace

// The listener stays the caller's to close; the gate closes its wake-up descriptor and the sockets
// still waiting.
HeadGate::HeadGate(int listener, GateLimits limits, Judge judge, Admit admit, Refusal refusal)
    : m_listener(listener),
      m_limits(limits),
      m_judge(std::move(judge)),
      m_admit(std::move(admit)),
      m_refusal(std::move(refusal)),
      m_wake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  if (m_wake < 0) throw std::runtime_error("cannot make the door's wake-up");
  m_waiting.reserve(m_limits.maxWaiting);
}

HeadGate::~HeadGate() {
  for (Waiting& w : m_waiting) Close(w);
  ::close(m_wake);
}

// Nothing reads the eventfd back to zero, so a Stop that comes before Run still ends it at its
// first poll.
void HeadGate::Stop() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(m_wake, &one, sizeof one);
}

void HeadGate::Close(Waiting& w) {
  if (w.sock >= 0) ::close(w.sock);
  w.sock = -1;
}

bool HeadGate::Run() {
  std::vector<pollfd> fds;
  Clock::time_point pauseUntil{};
  for (;;) {
    Clock::time_point now = Clock::now();
    const bool accepting = now >= pauseUntil;
    Clock::time_point next = accepting ? now + std::chrono::seconds(1) : pauseUntil;
    fds.clear();
    fds.push_back({m_wake, POLLIN, 0});
    fds.push_back({accepting ? m_listener : -1, POLLIN, 0});  // a negative descriptor is left out
    for (const Waiting& w : m_waiting) {
      fds.push_back({w.sock, POLLIN, 0});
      next = std::min(next, w.deadline);
    }
    // Rounded up: with 0.4 ms left, rounding down would poll with 0 and spin until the deadline.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - now).count();
    const int n = ::poll(fds.data(), fds.size(), static_cast<int>(std::max<long long>(0, wait)));
    // After EINTR the revents are still the zeros set above, so the turn goes on to the deadlines
    // alone.
    if (n < 0 && errno != EINTR) return false;
    if (fds[0].revents) return true;
    now = Clock::now();

    // Heads first: the connections here came before any that is waiting to be accepted.
    for (std::size_t i = 0; i < m_waiting.size(); ++i) {
      Waiting& w = m_waiting[i];
      // Slot i + 2 matches m_waiting[i] because entries are merely marked until the erase below,
      // and Accept, which adds and removes some, runs last.
      if (!fds[i + 2].revents) continue;
      if (w.head) {
        Read(w, now);
      } else {
        Drain(w);
      }
    }
    // Deadlines come after the reads, so a head completed in this turn is let in even if its time
    // has just run out.
    for (Waiting& w : m_waiting) {
      if (w.sock < 0 || w.deadline > now) continue;
      if (w.head) {
        Refuse(w, m_refusal(408), now);
      } else {
        Close(w);
      }
    }
    std::erase_if(m_waiting, [](const Waiting& w) { return w.sock < 0; });
    if (n > 0 && (fds[1].revents & POLLIN)) Accept(now, pauseUntil);
  }
}

void HeadGate::Accept(Clock::time_point now, Clock::time_point& pauseUntil) {
  for (int i = 0; i < kAcceptsPerTurn; ++i) {
    const int sock = ::accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (sock < 0) {
      if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO) continue;
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        // Out of descriptors: the one waiting longest makes room; with none, try again shortly
        // instead of spinning on a listener that stays readable.
        if (!m_waiting.empty()) {
          Evict();
          continue;
        }
        pauseUntil = now + kPauseWhenOutOfFiles;
      }
      return;
    }
    if (m_waiting.size() >= m_limits.maxWaiting) Evict();
    Waiting w;
    w.sock = sock;
    w.arrived = now;
    w.deadline = now + m_limits.headDeadline;
    w.head = std::make_unique<RequestHead>(m_limits.headBytes);
    m_waiting.push_back(std::move(w));
  }
}

// Needs at least one entry. A refused connection that arrived at 3 s goes before an unanswered one
// from 1 s.
void HeadGate::Evict() {
  // One already refused goes first (its answer has been sent), else the one waiting longest.
  auto victim = std::min_element(m_waiting.begin(), m_waiting.end(), [](const Waiting& a, const Waiting& b) {
    if (!a.head != !b.head) return !a.head;
    return a.arrived < b.arrived;
  });
  Close(*victim);
  m_waiting.erase(victim);
}

void HeadGate::Read(Waiting& w, Clock::time_point now) {
  switch (w.head->ReadFrom(w.sock)) {
    case RequestHead::State::More:
      return;
    case RequestHead::State::Closed:
      Close(w);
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
  if (std::optional<std::string> refusal = m_judge(w.head->Header())) {
    Refuse(w, *refusal, now);
    return;
  }
  m_admit(w.sock, std::move(w.head));
  w.sock = -1;  // no longer ours
}

// Dropping the head sends later input to Drain, and the new deadline makes Run close the socket
// without a second answer.
void HeadGate::Refuse(Waiting& w, const std::string& answer, Clock::time_point now) {
  // A fresh connection's send buffer holds these few hundred bytes whole; what does not fit is not
  // waited for.
  [[maybe_unused]] const ssize_t sent =
      ::send(w.sock, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  ::shutdown(w.sock, SHUT_WR);
  w.head.reset();
  w.deadline = now + m_limits.linger;
}

// The count carries over between calls: at 16 KiB a read, a 256 KiB limit is reached after 16 full
// reads.
void HeadGate::Drain(Waiting& w) {
  static thread_local std::array<char, 16 * 1024> sink;
  for (;;) {
    const ssize_t n = ::recv(w.sock, sink.data(), sink.size(), MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0 || (w.drained += static_cast<std::size_t>(n)) >= m_limits.lingerBytes) {
      Close(w);
      return;
    }
  }
}

}  // namespace mirror
