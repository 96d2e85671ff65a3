#pragma once
// For tests only: a JPEG decode's work judged against a smaller bound, so that a small picture
// shows where the bound falls for each coding. The program never uses it; how work is counted
// stays as it is.

#include <cstdint>

namespace platform::testing {

class ScopedJpegDecodeWork {
 public:
  explicit ScopedJpegDecodeWork(std::uint64_t bound);
  ~ScopedJpegDecodeWork();
  ScopedJpegDecodeWork(const ScopedJpegDecodeWork&) = delete;
  ScopedJpegDecodeWork& operator=(const ScopedJpegDecodeWork&) = delete;
};

}  // namespace platform::testing
