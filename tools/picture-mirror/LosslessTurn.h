#pragma once
// A JPEG turned upright by its EXIF orientation without decoding a pixel: its coefficient blocks
// moved, transposed and their odd frequencies negated, as libjpeg's own transforms (jpegtran,
// TurboJPEG's tjTransform) do, but holding only the picture's coefficients as read. Those
// transforms fill a second set of every coefficient, turned, before they write it (288 MB for a
// 24-megapixel 4:4:4 picture instead of 144): here the writer takes each row of blocks as it is
// made from the coefficients read, through libjpeg's own memory manager's door.
//
// Only perfect turns: the edge that a mirror brings to the other side must be a whole MCU, or
// the turn is refused (the caller decodes and encodes instead). Nothing of the file's markers is
// kept, the orientation least of all; the result is a baseline JPEG with libjpeg's standard
// Huffman tables, as TurboJPEG writes one, and the same quantisation (transposed where the
// picture is).

#include <memory>
#include <string>

namespace mirror {

// The picture turned by EXIF orientation 2..8, or nullptr when the turn is not perfect or the
// file cannot be read.
std::shared_ptr<const std::string> TurnLosslessly(const std::string& jpeg, int orientation);

}  // namespace mirror
