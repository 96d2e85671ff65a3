#pragma once
// The door of the mirror. Every connection comes in here and waits until its first request's head
// is whole, however many connections there are and however slowly they send: one thread polls them
// all, so a peer that sends nothing, or a byte now and then, holds no thread. Each waiting
// connection has a deadline for its whole head and a bound on the head's size, and at most so many
// wait at once (the one waiting longest goes to make room: a client that sends its head at once, as
// every HTTP client does, is read long before its turn would come). A head that the judge lets in
// leaves with its socket for a thread of its own; any other is answered here, cheaply, and closed.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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

  HeadGate(int listener, GateLimits limits, Judge judge, Admit admit, Refusal refusal);
  ~HeadGate();  // closes the connections still waiting
  HeadGate(const HeadGate&) = delete;
  HeadGate& operator=(const HeadGate&) = delete;

  // Accepts and reads until Stop; false when polling fails.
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

  void Accept(Clock::time_point now, Clock::time_point& pauseUntil);
  void Read(Waiting& w, Clock::time_point now);
  void Refuse(Waiting& w, const std::string& answer, Clock::time_point now);
  void Drain(Waiting& w);
  void Evict();
  static void Close(Waiting& w);

  int m_listener;
  GateLimits m_limits;
  Judge m_judge;
  Admit m_admit;
  Refusal m_refusal;
  int m_wake = -1;
  std::vector<Waiting> m_waiting;
};

}  // namespace mirror
