#pragma once
// What one response may cost at most. A server is a stranger: whatever it sends, the disk, the
// memory and the time an attempt spends on it stay bounded, and past a bound the transfer fails
// like a broken connection.

#include <chrono>
#include <cstddef>

#include "facts/PictureLimits.h"

namespace platform::inet {

// The longest body a transfer accepts: the longest picture file (facts/PictureLimits.h). A body that
// announces more fails before its first byte; one that announces nothing is counted as it arrives
// and fails at the first byte past the ceiling, which no reader is handed.
inline constexpr unsigned long long kMaxBodyBytes = facts::kMaxPictureFileBytes;

// Header and trailer bytes of one transfer together (interim answers and followed redirects
// included). Real responses carry a few KiB; libcurl would otherwise keep whatever a server
// streams as trailers.
inline constexpr std::size_t kMaxHeaderBytes = 1024 * 1024;

// What a chunked body may spend on its framing (size lines, their extensions, the line ends around
// each chunk) beyond the body itself: kFramingAllowanceBytes, and one byte for every
// kBodyBytesPerFramingByte of body so far. Real servers spend a few bytes on each chunk of a KiB or
// more; a server that sends extensions without end, or a body byte now and then between megabytes
// of them, would otherwise keep a core busy parsing for as long as it likes. With the body ceiling
// this bounds every byte an attempt takes in, and so the CPU it costs.
inline constexpr unsigned long long kFramingAllowanceBytes = 1024 * 1024;
inline constexpr unsigned long long kBodyBytesPerFramingByte = 4;

// A transfer slower than this, averaged over kSlowWindow, fails: a quarter of 1 KiB/s is far
// below any real link, yet a server dripping a few bytes a second would otherwise hold the show
// on one picture for ever. Only body bytes count, here and for the 30 s no-progress limit that
// catches silence sooner: headers, trailers and chunk framing are no progress.
inline constexpr std::size_t kSlowFloorBytesPerSecond = 256;
inline constexpr std::chrono::seconds kSlowWindow{60};

}  // namespace platform::inet
