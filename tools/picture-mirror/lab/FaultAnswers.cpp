#include "tools/picture-mirror/lab/FaultAnswers.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "tools/picture-mirror/Answer.h"
#include "tools/picture-mirror/SamplePicture.h"

namespace mirror {
namespace {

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
  std::string many;
  for (int i = 0; i < 64; ++i) many += line;
  if (lines < 0) {
    while (SendAll(sock, many, stopping)) {
    }
    return;
  }
  // A given count goes in the same batches, so that no count costs the mirror more than 64 KiB.
  for (long long batch = 0; batch < lines / 64; ++batch)
    if (!SendAll(sock, many, stopping)) return;
  std::string rest;
  for (long long i = 0; i < lines % 64; ++i) rest += line;
  SendAll(sock, rest + "\r\n", stopping);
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

// A chunked body whose every chunk carries one byte of the pattern, each size line with
// extensionBytes of extension; with 0, the first size line's extension never ends.
void Extensions(int sock, long long extensionBytes, const std::atomic<bool>& stopping) {
  const std::string head =
      "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nTransfer-Encoding: chunked\r\n"
      "Connection: close\r\n\r\n";
  if (!SendAll(sock, head, stopping)) return;
  if (extensionBytes == 0) {
    const std::string flood(64 * 1024, 'e');
    if (!SendAll(sock, "1;", stopping)) return;
    while (SendAll(sock, flood, stopping)) {
    }
    return;
  }
  const std::string extension = ";" + std::string(static_cast<std::size_t>(extensionBytes), 'e');
  for (std::uint64_t offset = 0;; ++offset) {
    const std::string chunk =
        "1" + extension + "\r\n" + std::string(1, static_cast<char>(PatternByte(offset))) + "\r\n";
    if (!SendAll(sock, chunk, stopping)) return;
  }
}

std::uint32_t Crc32(std::string_view bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const char c : bytes) {
    crc ^= static_cast<unsigned char>(c);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void PutLittleEndian(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A gzip member of stored (uncompressed) deflate blocks: valid gzip that needs no compressor.
std::string Gzip(std::string_view data) {
  std::string out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
  std::size_t at = 0;
  do {
    const std::size_t n = std::min<std::size_t>(data.size() - at, 65535);
    out += static_cast<char>(at + n == data.size() ? 1 : 0);
    PutLittleEndian(out, static_cast<std::uint32_t>(n), 2);
    PutLittleEndian(out, static_cast<std::uint32_t>(~n & 0xFFFF), 2);
    out.append(data.substr(at, n));
    at += n;
  } while (at < data.size());
  PutLittleEndian(out, Crc32(data), 4);
  PutLittleEndian(out, static_cast<std::uint32_t>(data.size()), 4);
  return out;
}

// The pattern's first kCodedBytes, sent with the given Transfer-Encoding list and coded by it:
// gzip and chunked are applied in the list's order, any other coding leaves the bytes as they
// are. Without chunked last, the body ends where the connection does.
constexpr std::size_t kCodedBytes = 100000;

void Coding(int sock, const std::string& codings, const std::atomic<bool>& stopping) {
  std::string body = Pattern(kCodedBytes);
  std::size_t start = 0;
  while (start <= codings.size()) {
    const std::size_t comma = std::min(codings.find(',', start), codings.size());
    const std::string coding = codings.substr(start, comma - start);
    if (coding == "gzip") {
      body = Gzip(body);
    } else if (coding == "chunked") {
      char size[32];
      std::snprintf(size, sizeof size, "%zx\r\n", body.size());
      body = size + body + "\r\n0\r\n\r\n";
    }
    start = comma + 1;
  }
  const std::string head =
      "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nTransfer-Encoding: " + codings +
      "\r\nConnection: close\r\n\r\n";
  if (SendAll(sock, head, stopping)) SendAll(sock, body, stopping);
  ::shutdown(sock, SHUT_WR);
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
    case Action::Extensions:
      Extensions(sock, reply.number, stopping);
      break;
    case Action::Coding:
      Coding(sock, reply.word, stopping);
      break;
    default:
      break;
  }
}

}  // namespace mirror
