#pragma once
// What the mirror sends back for one request, and how it goes out on the socket. Every answer has a
// Content-Length (a body that breaks off short of it ends the connection), and the header fields come
// in name order, as the mirror has always laid them out.

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mirror {

struct Answer {
  enum class Body { Text, Shared, Pattern };

  int status = 200;
  std::string contentType;                                  // empty: no Content-Type
  std::vector<std::pair<std::string, std::string>> fields;  // besides the ones every answer has
  Body body = Body::Text;
  std::string text;                            // Body::Text
  std::shared_ptr<const std::string> shared;   // Body::Shared
  unsigned long long announced = 0, sent = 0;  // Body::Pattern: the length told, the bytes sent
  bool closeAfter = false;                     // no further request on this connection
  bool silent = false;                         // nothing at all is written
};

// The mirror's HTML page for a status.
Answer Page(int status, const std::string& title, const std::string& text);
// A body of the filler pattern (PatternByte): `sent` bytes of a body announced as `announced` bytes.
Answer PatternAnswer(const char* type, unsigned long long announced, unsigned long long sent);
// The whole of an answer that ends its connection, as one string (the door's refusals).
std::string ClosingAnswerText(Answer answer);

// Waits for the socket in short slices, so that a silent or idle peer does not hold up shutdown.
bool WaitFor(int sock, short events, int timeoutMs, const std::atomic<bool>& stopping);
// Writes all of text on the non-blocking socket unless the peer has gone, the socket stays blocked
// for 30 s, or the mirror stops; false then.
bool SendAll(int sock, std::string_view text, const std::atomic<bool>& stopping);
// Sends the answer (only its head when headOnly, for HEAD); false when the connection is no longer
// usable: the peer went, or a body broke off short of its length.
bool SendAnswer(int sock, const Answer& answer, bool headOnly, bool keepAlive, int keepAliveMs,
                int keepAliveRequests, const std::atomic<bool>& stopping);

}  // namespace mirror
