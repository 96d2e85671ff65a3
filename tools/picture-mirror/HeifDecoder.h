#pragma once
// The HEVC decoder libheif uses for the mirror's HEIC pictures, in place of its own: the same
// libde265, with worker threads. libheif's own starts one, and a 24 MP photograph took a second on
// it; HEVC streams as cameras and x265 write them (wavefront rows) decode in parallel.
//
// A picture gets a worker for each megapixel, at most `threads`; a smaller one (a tile of a grid,
// which libheif decodes beside the others, or a thumbnail) decodes in libheif's own thread. A
// stream that says it holds more than `maxPixels`, or whose decoding meets damage, is refused with
// a libheif error. Other formats (AV1) stay with libheif's own decoders.

#include <cstdint>

namespace mirror {

// Once, before the first picture (StartConverter).
void UseHeifDecoder(int threads, std::uint64_t maxPixels);

}  // namespace mirror
