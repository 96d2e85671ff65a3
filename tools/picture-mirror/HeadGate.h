#pragma once
// The door of the mirror. Every connection comes in here and waits until its first request's head
// is whole, however many connections there are and however slowly they send: one thread polls them
// all, so a peer that sends nothing, or a byte now and then, holds no thread. It waits on an epoll
// set, so a turn costs what became readable, not how many wait, and it accepts whatever the listen
// queue holds each time it is readable, so a crowd of strangers connecting and leaving does not
// fill the queue in front of the program's connection. Each waiting
// connection has a deadline for its whole head and a bound on the head's size, and at most so many
// wait at once (the one waiting longest goes to make room: a client that sends its head at once, as
// every HTTP client does, is read long before its turn would come). A head that the judge lets in
// leaves with its socket for a thread of its own; any other is answered here, cheaply, and closed.

#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "tools/picture-mirror/RequestHead.h"

namespace mirror {

struct GateLimits {
  std::size_t headBytes = 16 * 1024;
  std::chrono::milliseconds headDeadline{5000};  // for the whole head, from the connection's arrival
  std::size_t maxWaiting = 1024;
  // After a refusal the door reads and drops what the peer still sends, for so long and so much at
  // most, so that the peer sees the answer instead of a reset.
  std::chrono::milliseconds linger{1000};
  std::size_t lingerBytes = 256 * 1024;
};

class HeadGate {
 public:
  // nullopt: let the connection in; otherwise the whole answer to send before closing.
  using Judge = std::function<std::optional<std::string>(const RequestHeader&)>;
  // Takes over the socket (non-blocking) and its first request's head.
  using Admit = std::function<void(int sock, std::unique_ptr<RequestHead> head)>;
  // The door's own answers: 400 (no HTTP request), 408 (the deadline passed), 431 (head too large).
  using Refusal = std::function<std::string(int status)>;

  // Throws std::runtime_error when its descriptors cannot be made.
  HeadGate(int listener, GateLimits limits, Judge judge, Admit admit, Refusal refusal);
  ~HeadGate();  // closes the connections still waiting
  HeadGate(const HeadGate&) = delete;
  HeadGate& operator=(const HeadGate&) = delete;

  // Accepts and reads until Stop; false when waiting fails.
  bool Run();
  void Stop();  // any thread

 private:
  using Clock = std::chrono::steady_clock;
  struct Waiting {
    int sock = -1;
    Clock::time_point arrived, deadline;
    std::unique_ptr<RequestHead> head;  // null once refused
    std::size_t drained = 0;
  };
  using List = std::list<Waiting>;

  void Ready(int sock, Clock::time_point now);
  void Accept(Clock::time_point now);
  void Expire(Clock::time_point now);
  void Read(List::iterator w, Clock::time_point now);
  void Refuse(List::iterator w, const std::string& answer, Clock::time_point now);
  void Drain(List::iterator w);
  void Evict();
  void Forget(List::iterator w);  // closes it and lets it go
  std::size_t WaitingCount() const { return m_heads.size() + m_refused.size(); }
  bool WatchListener(bool on);

  int m_listener;
  GateLimits m_limits;
  Judge m_judge;
  Admit m_admit;
  Refusal m_refusal;
  int m_epoll = -1;
  int m_wake = -1;
  Clock::time_point m_pauseUntil{};  // accepting again from then, after running out of descriptors
  // Deadlines come in the order of each list, as each list's deadline is its own fixed time after
  // the moment an entry joins it: the heads in order of arrival, the refused in order of refusal.
  List m_heads;
  List m_refused;
  std::unordered_map<int, List::iterator> m_bySock;
};

}  // namespace mirror
