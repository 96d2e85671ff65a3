#pragma once
// A JPEG turned upright by its EXIF orientation without decoding a pixel: its coefficient blocks
// moved, transposed and their odd frequencies negated, as libjpeg's own transforms (jpegtran,
// TurboJPEG's tjTransform) do, but holding far fewer coefficients. Those transforms fill a second
// set of every coefficient, turned, before they write it (288 MB for a 24-megapixel 4:4:4 picture);
// here the writer takes each row of blocks as it is made from the coefficients read, through
// libjpeg's own memory manager's door.
//
// A sequential picture is read in bands of the rows written: each pass decodes the whole stream
// again (libjpeg's decoder given one row of blocks at a time, through the same door) and keeps
// only the blocks that the band's rows are made of, the input's rows or, for a quarter turn, its
// columns. A picture whose coefficients fit in a band takes one pass; a 24-megapixel 4:4:4 one
// (137 MiB) five, each one more entropy decode (a tenth of a second). A progressive picture is
// read whole: libjpeg holds its coefficients whole while it reads the scans anyway.
//
// Only perfect turns: the edge that a mirror brings to the other side must be a whole MCU, or
// the turn is refused (the caller decodes and encodes instead). Nothing of the file's markers is
// kept, the orientation least of all; the result is a baseline JPEG with libjpeg's standard
// Huffman tables, as TurboJPEG writes one, and the same quantisation (transposed where the
// picture is). The bytes written do not depend on the number of bands.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "tools/picture-mirror/JpegLayout.h"

namespace mirror {

// How a sequential picture is read: bands of at most `bytes` of coefficients, unless that takes
// more than mostPasses passes (over 160 MiB of coefficients: 28 megapixels in 4:4:4, 56 in 4:2:0);
// then mostPasses larger bands, so that the largest picture turned costs five decodes, not twenty.
struct TurnBands {
  std::uint64_t bytes = std::uint64_t{32} << 20;
  int mostPasses = 5;
};

// The picture turned by EXIF orientation 2..8, or nullptr when the turn is not perfect, the file
// cannot be read, or stop() said so between two passes.
std::shared_ptr<const std::string> TurnLosslessly(const std::string& jpeg, int orientation,
                                                  const std::function<bool()>& stop = {},
                                                  TurnBands bands = {});

// What the turn of a JPEG of this layout holds beside the file and its result: the coefficients
// read (all of a progressive picture's, a band of a sequential one's) and a few rows of MCUs.
std::uint64_t TurnHeldBytes(const JpegLayout& layout);

}  // namespace mirror
