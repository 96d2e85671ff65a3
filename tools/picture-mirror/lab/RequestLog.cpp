#include "tools/picture-mirror/lab/RequestLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace mirror {
namespace {

// A tab or line break inside a field would split the line for its reader.
std::string Field(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  return out;
}

}  // namespace

RequestLog::RequestLog(const std::string& path) {
  if (path.empty()) return;
  m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
  if (m_fd < 0) throw std::runtime_error("cannot open log " + path + ": " + std::strerror(errno));
}

RequestLog::~RequestLog() {
  if (m_fd >= 0) ::close(m_fd);
}

void RequestLog::Write(int index, const std::string& url, const std::string& userAgent) {
  if (m_fd < 0) return;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  const std::string line =
      std::to_string(ms) + "\t" + std::to_string(index) + "\t" + Field(url) + "\t" + Field(userAgent) + "\n";
  // One write per line, on an O_APPEND descriptor: a reader never sees two lines interleaved.
  std::lock_guard lock(m_mutex);
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(m_fd, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace mirror
