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
// - A JPEG with EXIF orientation 2..8 is turned by TurboJPEG's lossless transform when its size
//   allows a perfect one (whole blocks); otherwise it is decoded, turned and encoded again. The
//   answer carries no orientation, so nothing turns it a second time.
// - Every other picture (PNG, WebP, GIF's first frame, TIFF, BMP, HEIC/HEIF, AVIF, JPEG XL) is
//   decoded by libvips, turned by its orientation, converted to sRGB, laid over black where it is
//   transparent and encoded as a JPEG of quality 92 without chroma subsampling, so that the sharp
//   edges of screenshots and drawings stay sharp.
//
// The ceiling: the program refuses a picture whose 32-bit bitmap would exceed 512 MiB
// (platform/imaging/Dib.h, kMaxPictureBytes; the mirror does not link the program, hence the
// figure restated here), that is 134,217,728 pixels. A picture over it is shrunk, keeping its
// proportions, to the largest size under it, decoded in strips (libvips's shrink-on-load where the
// format has one). The header's size is read before any pixel is decoded, and one picture's
// memory (its file's bytes and whatever is held whole, at four bytes a pixel) stays within the
// same 512 MiB: a picture that must be turned is shrunk to what fits beside its file, and one
// whose header claims more than four times the ceiling's pixels, or, for a format whose decoder
// holds the whole picture at once (HEIC/HEIF, AVIF, JPEG XL, GIF, BMP), more than fits, is refused
// as too large: a decompression bomb, or a picture no screen could show.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace mirror {

inline constexpr std::uint64_t kMaxPictureBytes = std::uint64_t{512} << 20;  // as the program's
inline constexpr std::uint64_t kMaxPicturePixels = kMaxPictureBytes / 4;     // 32-bit pixels
inline constexpr std::uint64_t kMaxShrunkPixels = 4 * kMaxPicturePixels;

// Readies libvips for this process (once; any thread).
void StartConverter();

struct ConvertBudget {
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
  const std::atomic<bool>* cancel = nullptr;  // set by another thread: give up as soon as possible
};

// The JPEG to serve for a file's bytes, or nullptr with the reason in why.
std::shared_ptr<const std::string> ConvertPicture(std::shared_ptr<std::string> bytes, std::string* why,
                                                  const ConvertBudget& budget = {});

}  // namespace mirror
