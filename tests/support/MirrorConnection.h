#pragma once
// A connection of a test's own to a picture mirror, made and then used or left as a stranger would:
// the door tests send heads byte by byte, flood it, or say nothing at all.

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>

#include "tests/support/Mirror.h"

class MirrorConnection {
 public:
  explicit MirrorConnection(const PictureMirror& mirror) : m_fd(mirror.Connect()) {}
  ~MirrorConnection() {
    if (m_fd >= 0) ::close(m_fd);
  }
  MirrorConnection(const MirrorConnection&) = delete;
  MirrorConnection& operator=(const MirrorConnection&) = delete;

  int Fd() const { return m_fd; }
  bool Open() const { return m_fd >= 0; }
  bool Send(const std::string& bytes) const {
    return ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  // Nothing has come from the mirror yet, not even its end.
  bool Untouched() const {
    pollfd p{m_fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 0;
  }
  // All the mirror sends until it ends the connection; nullopt when it has not by the deadline (a
  // safety net against a hang, not a measure).
  std::optional<std::string> UntilTheEnd(
      std::chrono::steady_clock::duration deadline = std::chrono::seconds(60)) const {
    const auto until = std::chrono::steady_clock::now() + deadline;
    std::string got;
    char buffer[4096];
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now())
              .count();
      pollfd p{m_fd, POLLIN, 0};
      if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) return std::nullopt;
      const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
      if (n <= 0) return got;  // its end, or a reset after its answer
      got.append(buffer, static_cast<std::size_t>(n));
    }
  }

 private:
  int m_fd;
};
