#pragma once
// The HEVC decoder libheif uses for the mirror's HEIC pictures, in place of its own: the same
// libde265, with worker threads. libheif's own decodes in one thread (0.84 s for a 24 MP
// photograph, 0.26 s on seven); HEVC streams as cameras and x265 write them (wavefront rows)
// decode in parallel.
//
// A picture gets a worker for each megapixel, out of `threads` for all pictures decoded at once; a
// smaller one (a tile of a grid, which libheif decodes beside the others, or a thumbnail) decodes
// in libheif's own thread, as does one that finds every worker taken: that thread is one of the
// `threads` while it decodes, and waits for one to be free, so that libheif's own tile threads
// (four, whatever the machine) never take more of it. A stream that says it holds
// more than `maxPixels` or more than its first parameter set said, or whose decoding meets damage,
// is refused with a libheif error. Other formats (AV1) stay with libheif's own decoders.

#include <cstdint>
#include <string_view>

namespace mirror {

// The largest picture the HEVC streams of a HEIF file configure (their sequence parameter sets,
// which the decoder holds a stream to), whatever size its items claim; kNoHevcPixels when a
// configuration has none or cannot be read (the decoder refuses it), 0 when the file has no HEVC.
inline constexpr std::uint64_t kNoHevcPixels = ~std::uint64_t{0};
std::uint64_t HevcPixels(std::string_view file);

// Once, before the first picture (StartConverter).
void UseHeifDecoder(int threads, std::uint64_t maxPixels);

}  // namespace mirror
