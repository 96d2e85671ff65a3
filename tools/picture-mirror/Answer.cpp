/*
 * Builds HTTP/1.1 answers and writes them to a socket. Page and PatternAnswer fill an Answer;
 * SendAnswer turns it into a head and, except for HEAD requests, a body taken from its text, a
 * shared buffer or a generated pattern. Writing goes through SendAll, which waits in WaitFor
 * before each send, so a slow client or a raised stopping flag ends it. The boolean results tell
 * the caller whether the exchange completed.
 */
#include "tools/picture-mirror/Answer.h"

#include <poll.h>
#include <strings.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ostream>

// After <ostream>: Boost 1.81's string_view streams through an incomplete type otherwise.
#include <boost/beast/http/status.hpp>

namespace mirror {
namespace {

constexpr std::size_t kChunk = 64 * 1024;
constexpr int kWriteTimeoutMs = 30000;

// Apostrophes pass unchanged, so the result suits element text and double-quoted attributes, not
// single-quoted ones.
std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string Reason(int status) {
  namespace http = boost::beast::http;
  const http::status known = http::int_to_status(static_cast<unsigned>(status));
  if (known == http::status::unknown) return "Status";
  const auto reason = http::obsolete_reason(known);
  return std::string(reason.data(), reason.size());
}

// A pattern reports its announced length, not what will be sent, which is how a cut body
// contradicts its Content-Length. A null shared buffer counts as 0, matching SendAnswer, which
// then sends no body.
unsigned long long Length(const Answer& a) {
  switch (a.body) {
    case Answer::Body::Text:
      return a.text.size();
    case Answer::Body::Shared:
      return a.shared ? a.shared->size() : 0;
    case Answer::Body::Pattern:
      return a.announced;
  }
  return 0;
}

std::string Head(const Answer& a, bool headOnly, bool keepAlive, int keepAliveMs, int keepAliveRequests) {
  std::vector<std::pair<std::string, std::string>> fields = a.fields;
  fields.emplace_back("Content-Length", std::to_string(Length(a)));
  if (!a.contentType.empty()) fields.emplace_back("Content-Type", a.contentType);
  if (keepAlive) {
    // Whole seconds, rounded down: 2500 ms gives timeout=2.
    fields.emplace_back("Keep-Alive", "timeout=" + std::to_string(keepAliveMs / 1000) +
                                          ", max=" + std::to_string(keepAliveRequests));
  } else {
    fields.emplace_back("Connection", "close");
  }
  // A HEAD of a body that is sent in pieces says that ranges could be asked for, as before.
  if (headOnly && a.body != Answer::Body::Text) fields.emplace_back("Accept-Ranges", "bytes");
  // Sorting ignores case, and being stable it keeps fields of the same name in the order they were
  // added.
  std::stable_sort(fields.begin(), fields.end(), [](const auto& x, const auto& y) {
    return ::strcasecmp(x.first.c_str(), y.first.c_str()) < 0;
  });
  std::string head = "HTTP/1.1 " + std::to_string(a.status) + " " + Reason(a.status) + "\r\n";
  for (const auto& [name, value] : fields) head += name + ": " + value + "\r\n";
  return head + "\r\n";
}

// PatternByte, stepped along without a division per byte: large bodies are for measuring.
void FillPattern(std::string& piece, std::uint64_t offset) {
  // The byte at offset o is (o % 251 + o / 1024) modulo 256. At 1024 that is 20 + 1 = 21. Starting
  // from the absolute offset makes the bytes independent of how the body is divided into pieces.
  std::uint64_t mod = offset % 251u, block = offset / 1024u, within = offset % 1024u;
  for (char& byte : piece) {
    byte = static_cast<char>((mod + block) & 0xFFu);
    if (++mod == 251u) mod = 0;
    if (++within == 1024u) within = 0, ++block;
  }
}

}  // namespace

Answer Page(int status, const std::string& title, const std::string& text) {
  Answer a;
  a.status = status;
  a.contentType = "text/html; charset=utf-8";
  a.text = "<!DOCTYPE html>\n<html><head><title>" + std::to_string(status) + " " + Escape(title) +
           "</title></head>\n<body><h1>" + std::to_string(status) + " " + Escape(title) + "</h1>\n<p>" +
           Escape(text) + "</p>\n<hr><address>picture-mirror</address></body></html>\n";
  return a;
}

Answer PatternAnswer(const char* type, unsigned long long announced, unsigned long long sent) {
  Answer a;
  a.contentType = type;
  a.body = Answer::Body::Pattern;
  a.announced = announced;
  // More bytes than announced would run into the next answer on the connection, so sent is capped:
  // 3000 of 1000 becomes 1000.
  a.sent = std::min(sent, announced);
  return a;
}

// Only for text bodies, as nothing but text is appended. The two zeros go unused because keepAlive
// is false.
std::string ClosingAnswerText(Answer answer) { return Head(answer, false, false, 0, 0) + answer.text; }

// Waits in slices of at most 100 ms so that stopping is noticed soon; 250 ms is polled as 100, 100
// and 50. False covers timeout, stop and poll failure alike.
bool WaitFor(int sock, short events, int timeoutMs, const std::atomic<bool>& stopping) {
  pollfd p{sock, events, 0};
  for (int waited = 0; waited < timeoutMs && !stopping; waited += 100) {
    const int n = ::poll(&p, 1, std::min(100, timeoutMs - waited));
    if (n < 0 && errno != EINTR) return false;
    // A hangup or error counts as ready: the caller's next socket call then reports it.
    if (n > 0) return (p.revents & (events | POLLHUP | POLLERR)) != 0;
  }
  return false;
}

// The timeout applies to each wait, not the whole text, so a slow client that keeps taking bytes
// is not cut off. Empty text succeeds at once.
bool SendAll(int sock, std::string_view text, const std::atomic<bool>& stopping) {
  while (!text.empty()) {
    if (!WaitFor(sock, POLLOUT, kWriteTimeoutMs, stopping)) return false;
    // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE; MSG_DONTWAIT keeps send
    // from blocking where stopping could not be seen.
    const ssize_t sent = ::send(sock, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

bool SendAnswer(int sock, const Answer& a, bool headOnly, bool keepAlive, int keepAliveMs,
                int keepAliveRequests, const std::atomic<bool>& stopping) {
  // Not even a head goes out, and false tells the caller the exchange is over.
  if (a.silent) return false;
  const std::string head = Head(a, headOnly, keepAlive, keepAliveMs, keepAliveRequests);
  if (headOnly) return SendAll(sock, head, stopping);
  switch (a.body) {
    case Answer::Body::Text:
      return SendAll(sock, head + a.text, stopping);
    case Answer::Body::Shared:
      return SendAll(sock, head, stopping) && (!a.shared || SendAll(sock, *a.shared, stopping));
    case Answer::Body::Pattern: {
      if (!SendAll(sock, head, stopping)) return false;
      // Sent in pieces as it goes, never held whole.
      std::string piece;
      // A body of 100000 bytes goes out as 65536 and then 34464, reusing one buffer.
      for (unsigned long long offset = 0; offset < a.sent;) {
        piece.resize(static_cast<std::size_t>(std::min<unsigned long long>(kChunk, a.sent - offset)));
        FillPattern(piece, offset);
        if (!SendAll(sock, piece, stopping)) return false;
        offset += piece.size();
      }
      // A body cut short of its length leaves nothing to keep the connection for.
      return a.sent == a.announced;
    }
  }
  return false;
}

}  // namespace mirror
