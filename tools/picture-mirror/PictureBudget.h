#pragma once
// One picture's budget of work, memory and disk while it is prepared (PictureConverter.h).
//
// Work: a preparation may take kPreparationCpu of the process's processor time (or less, by the
// caller's deadline) and stops as soon as it is over or cancelled. libvips stops between strips:
// every pipeline reports its progress to a watch that kills it (vips_image_set_kill) once the
// budget is spent. What runs in one call that nothing can interrupt is bounded before it begins:
// a JPEG's scans and their work from its markers (JpegLayout.h), the pixels of a decoder that
// decodes the whole picture at once from its header.
//
// Memory: counted from the real size of a pixel (bands x bytes a sample) and what each decoder
// holds whole (LoaderHolds); the file's bytes, those, the pixels held to be turned and the
// JPEG written stay within kPreparationBytes, or the picture is shrunk to fit or refused.
//
// Disk: nothing. Every picture libvips must hold is held in memory ("memory" on its loaders, its
// disc threshold set above every bound), ImageMagick's pixel cache may not go to a file, and a
// picture that would need more memory is refused before it is decoded.

#include <vips/vips.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "tools/picture-mirror/ConverterProtocol.h"
#include "tools/picture-mirror/FreedMemory.h"
#include "tools/picture-mirror/JpegLayout.h"
#include "tools/picture-mirror/PictureConverter.h"

namespace mirror {

// A few seconds of processor time, of all the threads together: the largest pictures the other
// bounds admit take up to about four (a 192-megapixel PNG shrunk to the ceiling: 3.8 s on four
// threads; a 24-megapixel photograph half a second), so a picture over it is a hostile file.
inline constexpr std::chrono::milliseconds kPreparationCpu{5000};

// The JPEG written, counted before it is: up to about a byte a pixel at quality 92 without
// subsampling for a detailed photograph (less for most pictures), in libvips's growing buffer and
// then in the string served, with the strips of the pipeline beside (measured: 5 bytes a pixel
// for a noisy one, all told).
inline constexpr std::uint64_t kWrittenBytesPerPixel = 3;

// The most pixel bytes a decoder without shrink-on-load may produce (bands x bytes a sample x
// pixels, from the header): the program's ceiling at 16-bit RGBA. Beyond it decoding alone would
// cost seconds (a 529-megapixel PNG of zeros: 1.6 GB, 4.6 s), however small the file.
inline constexpr std::uint64_t kMaxDecodedBytes = std::uint64_t{1} << 30;

// The work bound of a JPEG's decode in JpegLayout's units: a baseline 4:4:4 colour picture of the
// largest size the mirror shrinks (kMaxShrunkPixels), about 2.4 s. A progressive picture meets
// the memory of its coefficients first (about 170 megapixels in 4:2:0).
inline constexpr std::uint64_t kMaxJpegWork = kMaxShrunkPixels / 64 * 3 * (64 + 16);

// The budget of one preparation as it goes: the caller's deadline and cancel, and the processor
// time spent since it began, the process's shared among the preparations working at once (the
// time one waits for another's memory is not its own). Follow() makes a libvips pipeline stop when
// Over().
class PreparationWatch {
 public:
  explicit PreparationWatch(const ConvertBudget& budget);
  ~PreparationWatch();
  PreparationWatch(const PreparationWatch&) = delete;
  PreparationWatch& operator=(const PreparationWatch&) = delete;
  // Cancelled, past the deadline, or over kPreparationCpu. Any thread.
  bool Over() const;
  // Cancelled or past the deadline.
  bool GivenUp() const;
  // Not working from now until Resume(): its time is not counted.
  void Wait() const;
  void Resume() const;
  // Why Over() is true, for the caller's report.
  std::string Why() const;
  // Every pipeline computed from image (connect it first, as it comes from its loader) reports
  // its progress here and is killed once Over(). The watch keeps the image (one at a time) and
  // lets it go, disconnected, when it ends.
  void Follow(VipsImage* image);

 private:
  static void OnEval(VipsImage* image, VipsProgress* progress, PreparationWatch* watch);
  std::chrono::nanoseconds Cpu() const;

  void Release();

  ConvertBudget m_budget;
  mutable std::mutex m_cpuMutex;
  mutable std::chrono::nanoseconds m_cpuLast, m_cpuSpent{0};
  VipsImage* m_followed = nullptr;
  gulong m_handler = 0;
};

// What a loader holds beyond the strips a pipeline runs in: libheif's decoded picture and its
// decoder's planes, libjxl's output and its own float planes, libnsgif's frame, ImageMagick's
// pixel cache, an interlaced PNG and a TIFF's largest strip or row of tiles, whole, and libwebp's
// frame at the size it shrinks to. element: the bytes of a pixel (bands x sample). JPEG's
// coefficients are counted from its markers (JpegLayout.h).
struct LoaderHold {
  std::uint64_t whole = 0;     // bytes, whatever size the picture is shrunk to
  std::uint64_t perPixel = 0;  // bytes a pixel of the size it is shrunk to
  bool shrinks = false;        // the loader decodes at the shrunk size (shrink-on-load)
};
LoaderHold LoaderHolds(const char* loader, VipsImage* header, std::string_view bytes, std::uint64_t element);

// Within kMaxJpegWork; otherwise false with the reason in why. (More scans than the program reads
// make a JPEG that is encoded again, JpegCheck.h.)
bool WithinJpegWork(const JpegLayout& layout, std::string* why);

// What a preparation holds at most: its file, what its loader holds, and for each of the `pixels`
// it writes the JPEG's bytes, the loader's and `heldPerPixel` (the pixels held whole to be turned).
std::uint64_t PreparationBytes(std::uint64_t file, const LoaderHold& hold, std::uint64_t heldPerPixel,
                               std::uint64_t pixels);
// The most pixels a picture may be written at within kPreparationBytes; 0 when none fits.
std::uint64_t PixelsWithinMemory(std::uint64_t file, const LoaderHold& hold, std::uint64_t heldPerPixel);

// In a converter of the mirror's: from now on MemoryShare counts what the mirror's other
// converters hold, through the slots mapped from fd (ConverterProtocol.h), of which `slot` is this
// process's. False, changing nothing, when fd holds no slots.
bool ShareMemoryWithOtherProcesses(int fd, int slot);

// A preparation's part of kPreparationBytes, which all the preparations running at once share:
// one that would take more than is left waits (while its budget lasts) for the others to end, so
// that two large ones never overlap; alone, it always goes ahead. The others are this process's
// preparations, or, once ShareMemoryWithOtherProcesses, the other converters of the mirror.
class MemoryShare {
 public:
  MemoryShare() = default;
  ~MemoryShare();
  MemoryShare(const MemoryShare&) = delete;
  MemoryShare& operator=(const MemoryShare&) = delete;
  // Holds `bytes` in place of what it held; false, holding nothing, when the watch ran out first.
  bool Hold(std::uint64_t bytes, const PreparationWatch& watch);

 private:
  std::uint64_t m_bytes = 0;
};

}  // namespace mirror
