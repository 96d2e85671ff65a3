#include "tools/picture-mirror/FaultAnswers.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>

#include "tools/picture-mirror/SamplePicture.h"

namespace mirror {
namespace {

// Writes all of text unless the peer has gone, the socket stays blocked for 30 s, or the mirror
// stops; false then.
bool SendAll(int sock, std::string_view text, const std::atomic<bool>& stopping) {
  int blockedMs = 0;
  while (!text.empty()) {
    if (stopping) return false;
    pollfd p{sock, POLLOUT, 0};
    const int n = ::poll(&p, 1, 100);
    if (n < 0 && errno != EINTR) return false;
    if (n <= 0) {
      if ((blockedMs += 100) >= 30000) return false;
      continue;
    }
    blockedMs = 0;
    if (p.revents & (POLLERR | POLLHUP)) return false;
    const ssize_t sent = ::send(sock, text.data(), text.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

std::string Pattern(std::size_t n) {
  std::string bytes(n, '\0');
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(PatternByte(i));
  return bytes;
}

constexpr std::string_view kOpenEndedHead =
    "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n";

void Endless(int sock, const std::atomic<bool>& stopping) {
  // The same 64 KiB again and again: what matters is the length, and this costs the mirror little.
  const std::string piece = Pattern(64 * 1024);
  if (!SendAll(sock, kOpenEndedHead, stopping)) return;
  while (SendAll(sock, piece, stopping)) {
  }
}

// lines: how many trailer lines before the end of the message; -1 for no end.
void Trailers(int sock, long long lines, const std::atomic<bool>& stopping) {
  std::string start =
      "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nTransfer-Encoding: chunked\r\n"
      "Trailer: X-Flood\r\nConnection: close\r\n\r\n400\r\n" +
      Pattern(1024) + "\r\n0\r\n";
  if (!SendAll(sock, start, stopping)) return;
  // Each line 1 KiB to the byte, so a count of lines is a count of header bytes.
  const std::string line = "X-Flood: " + std::string(1024 - 11, 'f') + "\r\n";
  if (lines >= 0) {
    std::string all;
    for (long long i = 0; i < lines; ++i) all += line;
    SendAll(sock, all + "\r\n", stopping);
    return;
  }
  std::string many;
  for (int i = 0; i < 64; ++i) many += line;
  while (SendAll(sock, many, stopping)) {
  }
}

void Drip(int sock, long long bytesPerSecond, const std::atomic<bool>& stopping, const Pause& pause) {
  if (!SendAll(sock, kOpenEndedHead, stopping)) return;
  const std::size_t step = static_cast<std::size_t>(bytesPerSecond);
  for (std::uint64_t offset = 0; pause(1.0); offset += step) {
    std::string piece(step, '\0');
    for (std::size_t i = 0; i < step; ++i) piece[i] = static_cast<char>(PatternByte(offset + i));
    if (!SendAll(sock, piece, stopping)) return;
  }
}

// The start of a body at once, then a trickle that alone would be far below any floor.
void Burst(int sock, long long first, const std::atomic<bool>& stopping, const Pause& pause) {
  if (!SendAll(sock, kOpenEndedHead, stopping)) return;
  const auto count = static_cast<std::size_t>(first);
  if (!SendAll(sock, Pattern(count), stopping)) return;
  for (std::uint64_t offset = count; pause(1.0); ++offset) {
    const char byte = static_cast<char>(PatternByte(offset));
    if (!SendAll(sock, std::string_view(&byte, 1), stopping)) return;
  }
}

}  // namespace

void SendFaultAnswer(const Reply& reply, int sock, const std::atomic<bool>& stopping, const Pause& pause) {
  switch (reply.action) {
    case Action::Endless:
      Endless(sock, stopping);
      break;
    case Action::Trailers:
      Trailers(sock, -1, stopping);
      break;
    case Action::Flood:
      Trailers(sock, reply.number, stopping);
      break;
    case Action::Drip:
      Drip(sock, reply.number, stopping, pause);
      break;
    case Action::Burst:
      Burst(sock, reply.number, stopping, pause);
      break;
    default:
      break;
  }
}

}  // namespace mirror
