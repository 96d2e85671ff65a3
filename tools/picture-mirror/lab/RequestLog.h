#pragma once
// One line per request, written the moment the request has arrived, before any answer:
// <unix-ms> TAB <index or 0> TAB <url> TAB <user-agent> NEWLINE

#include <mutex>
#include <string>

namespace mirror {

class RequestLog {
 public:
  // Truncates the file; throws when it cannot be opened. An empty path logs nothing.
  explicit RequestLog(const std::string& path);
  ~RequestLog();
  RequestLog(const RequestLog&) = delete;
  RequestLog& operator=(const RequestLog&) = delete;

  void Write(int index, const std::string& url, const std::string& userAgent);

 private:
  int m_fd = -1;
  std::mutex m_mutex;
};

}  // namespace mirror
