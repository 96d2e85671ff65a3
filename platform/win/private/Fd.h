#pragma once
// A file descriptor that closes itself, for the platform's file-system code.
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace platform {

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : m_fd(fd) {}
  Fd(Fd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      Close();
      m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
  }
  ~Fd() { Close(); }
  int get() const { return m_fd; }
  int release() { return std::exchange(m_fd, -1); }
  explicit operator bool() const { return m_fd >= 0; }

 private:
  void Close() {
    if (m_fd >= 0) {
      const int saved = errno;  // callers report the errno of what failed before
      ::close(m_fd);
      errno = saved;
    }
  }
  int m_fd = -1;
};

}  // namespace platform
