#include "platform/testing/JpegWorkSeam.h"

#include <algorithm>

#include "platform/private/TestHooks.h"

namespace platform::testing {

// At least 1: a bound of 0 would mean the real one.
ScopedJpegDecodeWork::ScopedJpegDecodeWork(std::uint64_t bound) {
  hooks::SetJpegDecodeWorkBound(std::max<std::uint64_t>(1, bound));
}

ScopedJpegDecodeWork::~ScopedJpegDecodeWork() { hooks::SetJpegDecodeWorkBound(0); }

}  // namespace platform::testing
