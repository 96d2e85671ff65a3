#pragma once
// The platform's one HTTP transfer: a libcurl easy handle driven by its own multi handle, so the
// reader pulls the body at its own pace. libcurl pushes data through a callback; the callback
// fills a bounded window and, when that is full, pauses the transfer until the reader has drained
// it. Private to platform/inet: the program sees CInternetSession and CInternetFile only.

#include <memory>
#include <string>
#include <vector>

#include "platform/win/Types.h"

namespace platform::inet {

struct Request {
  std::string url;
  std::string userAgent;  // empty: no User-Agent header
  // Unset: libcurl takes the proxy from the environment (http_proxy, https_proxy, no_proxy).
  // Set but empty: no proxy at all.
  bool proxyGiven = false;
  std::string proxy;
  std::string proxyBypass;
  std::vector<std::string> headers;
  bool followRedirects = true;
  DWORD_PTR context = 0;
};

class Transfer {
 public:
  // Makes the request and returns once the final response's headers are in. Throws
  // CInternetException when it cannot.
  static std::unique_ptr<Transfer> Start(const Request& request);
  ~Transfer();
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  // Up to count bytes; 0 at the end of the body. Throws CInternetException on a failed transfer,
  // once the bytes that did arrive have all been read.
  std::size_t Read(char* buffer, std::size_t count);
  long StatusCode() const;

  static constexpr long kMaxRedirects = 5;
  static constexpr long kConnectTimeoutSeconds = 30;
  // A transfer that moves no byte for this long fails (a desktop platform's receive time-out).
  static constexpr long kStallTimeoutSeconds = 30;

  // Readies libcurl once per process, from whichever thread comes first. Throws
  // CInternetException when it cannot.
  static void Initialize(DWORD_PTR context);

  // Bytes held between the network and the reader at most (plus one network chunk).
  static constexpr std::size_t kWindowBytes = 64 * 1024;

 private:
  struct State;
  explicit Transfer(std::unique_ptr<State> state);
  std::unique_ptr<State> m_state;
};

}  // namespace platform::inet
