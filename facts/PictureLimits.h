#pragma once
// The bounds on a picture that the program, the picture mirror and the launcher must agree on. The
// mirror serves only what the program can take, so both read the figures from here; neither links
// the other.

#include <cstdint>

namespace facts {

// The most a decoded picture may take in memory (the program's bitmap rows, at 32 bits a pixel the
// mirror's ceiling). 512 MiB holds a 170-megapixel colour picture, far beyond any photograph the
// show fetches, yet a hostile header (up to 65500 x 65500 x 3, some 12 GiB) is turned away before
// anything is allocated.
inline constexpr std::uint64_t kMaxPictureBytes = std::uint64_t{512} << 20;

// The longest picture file: the body a download may have, and the most of a person's file the
// mirror reads. A photograph's JPEG file is several times smaller than its bitmap, so a longer
// body is nothing the show could display.
inline constexpr std::uint64_t kMaxPictureFileBytes = std::uint64_t{512} << 20;

}  // namespace facts
