#pragma once
// A person's picture file made into what the program takes: one baseline JPEG, upright, within the
// program's picture ceiling.
//
// - A JPEG without an orientation to apply (none, or 1) and within the ceiling is served byte for
//   byte as it is on disk. A CMYK JPEG, which the program does not read, is converted instead, and
//   so is one the program would refuse or show in wrong colours (JpegCheck.h: a libjpeg warning,
//   a file cut short, a colour profile other than sRGB); one libjpeg cannot decode is refused.
// - A RAW camera file is served by its embedded preview, upright by the RAW's orientation
//   (RawPreview.h), then as any JPEG.
// - A JPEG with EXIF orientation 2..8 is turned losslessly (LosslessTurn.h) when its size
//   allows a perfect one (whole blocks); otherwise it is decoded, turned and encoded again. The
//   answer carries no orientation, so nothing turns it a second time.
// - Every other picture (PNG, WebP, GIF's first frame, TIFF, BMP, HEIC/HEIF, AVIF, JPEG XL) is
//   decoded by libvips, turned by its orientation, converted to sRGB, laid over black where it is
//   transparent and encoded as a JPEG of quality 92 without chroma subsampling, so that the sharp
//   edges of screenshots and drawings stay sharp.
//
// The ceiling: the program refuses a picture whose 32-bit bitmap would exceed 512 MiB
// (facts/PictureLimits.h, which both read), that is 134,217,728 pixels. A picture over it is
// shrunk, keeping its proportions, to the largest size under it, decoded in strips (libvips's
// shrink-on-load where the format has one). A picture whose header claims more than four times the
// ceiling's pixels is refused as too large: a decompression bomb, or a picture no screen could
// show.
//
// Every preparation keeps to a budget of work, memory and disk (PictureBudget.h), checked from
// the header before any pixel is decoded and while it is: a picture over it is refused with the
// reason, or, for memory, shrunk to what fits.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "facts/PictureLimits.h"

namespace mirror {

inline constexpr std::uint64_t kMaxPictureBytes = facts::kMaxPictureBytes;
inline constexpr std::uint64_t kMaxPicturePixels = kMaxPictureBytes / 4;  // 32-bit pixels
inline constexpr std::uint64_t kMaxShrunkPixels = 4 * kMaxPicturePixels;

// The caller's bounds on one preparation, besides the converter's own (PictureBudget.h: a few
// seconds of processor time, the memory budget).
struct ConvertBudget {
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
  const std::atomic<bool>* cancel = nullptr;  // set by another thread: give up as soon as possible
};

// Readies libvips for this process (once; any thread).
void StartConverter();

// The JPEG to serve for a file's bytes, or nullptr with the reason in why. Returns within moments
// of the deadline or the cancel (the decoders stop between strips; what cannot stop is bounded
// before it starts), and hands back to the system the memory it freed.
std::shared_ptr<const std::string> ConvertPicture(std::shared_ptr<std::string> bytes, std::string* why,
                                                  const ConvertBudget& budget = {});

}  // namespace mirror
