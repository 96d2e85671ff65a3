#pragma once
// What a JPEG's markers tell before a single coefficient is decoded: its frame, how many scans it
// has, what decoding them costs and what a decoder holds whole for it. Read by walking the marker
// segments and skipping each scan's entropy-coded data, which is cheap (one pass of memchr over the
// file), so that a file whose scans would hold the mirror for minutes is refused before any decoder
// sees it: libvips gives no way to reach libjpeg's progress monitor, and libjpeg reads every scan
// of a progressive picture in one uninterruptible call before its first row. (The scan count alone
// does not bound the time: 500 scans over a 16000 x 16000 picture take half a minute, 100,000
// over a small one 40 ms.)

#include <cstdint>
#include <string_view>

namespace mirror {

// Work is counted as the program counts it: each scan costs the coefficient blocks it covers times
// (the coefficients of its band + a fixed cost of visiting a block, 16), every coefficient of an
// arithmetic-coded scan by the binary decisions its bits take (6 units each). A baseline picture
// costs 80 units a block; at about 1.2 ns a unit, 13 ns a block.
inline constexpr std::uint64_t kJpegBlockOverhead = 16;

struct JpegLayout {
  bool read = false;  // the markers made sense as far as the end of the picture or the file
  int width = 0, height = 0, components = 0;
  bool progressive = false, arithmetic = false;
  int scans = 0;
  std::uint64_t work = 0;  // in the units above, summed over every scan
  // What libjpeg holds whole for a multi-scan (progressive) picture, and what the lossless turn
  // reads for any: every block's 64 coefficients of two bytes, in whole MCUs.
  std::uint64_t coefficientBytes = 0;
};

// Reads the markers of a JPEG's bytes; read is false for what is no JPEG or has no frame before
// its first scan. The walk stops at the first end-of-image marker.
JpegLayout ReadJpegLayout(std::string_view bytes);

}  // namespace mirror
