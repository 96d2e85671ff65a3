#include "tools/picture-mirror/PictureConverter.h"

#include <sched.h>
#include <vips/vips.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

#include "tools/picture-mirror/HeifDecoder.h"
#include "tools/picture-mirror/JpegCheck.h"
#include "tools/picture-mirror/JpegLayout.h"
#include "tools/picture-mirror/LosslessTurn.h"
#include "tools/picture-mirror/PictureBudget.h"
#include "tools/picture-mirror/RawPreview.h"

namespace mirror {
namespace {

// Quality 92 without chroma subsampling: a photograph loses nothing a screen shows, and the
// coloured edges of a screenshot stay as they were.
constexpr int kQuality = 92;

// Only the decoders of the formats a person's pictures come in. libvips has many more loaders
// (PDF, SVG, scientific formats, ImageMagick's whole range); a file's bytes, not its name, choose
// the loader, so the others are blocked lest a "picture" reach one of them.
constexpr const char* kAllowedLoaders[] = {
    "VipsForeignLoadJpeg", "VipsForeignLoadPng",  "VipsForeignLoadWebp", "VipsForeignLoadNsgif",
    "VipsForeignLoadTiff", "VipsForeignLoadHeif", "VipsForeignLoadJxl",  "VipsForeignLoadMagick"};

struct Unref {
  void operator()(VipsImage* image) const {
    if (image) g_object_unref(image);
  }
};
using Image = std::unique_ptr<VipsImage, Unref>;

std::string VipsError() {
  std::string text = vips_error_buffer();
  vips_error_clear();
  while (!text.empty() && text.back() == '\n') text.pop_back();
  if (const std::size_t nl = text.find('\n'); nl != std::string::npos) text.resize(nl);
  return text.empty() ? "cannot be decoded" : text;
}

// Decoded, upright, sRGB, over black, 8 bits, then encoded; shrunk to at most maxPixels when it
// has more. Every pipeline reports to the watch, which stops it once the budget is spent.
// Damaged: decoded as far as it goes (a JPEG cut short: what arrived, the rest as libjpeg fills it).
std::shared_ptr<const std::string> Encoded(const std::string& bytes, int width, int height, int orientation,
                                           std::uint64_t maxPixels, PreparationWatch& watch, std::string* why,
                                           bool damaged = false) {
  const VipsFailOn failOn = damaged ? VIPS_FAIL_ON_NONE : VIPS_FAIL_ON_ERROR;
  auto failed = [&] {
    *why = watch.Over() ? watch.Why() : VipsError();
    vips_error_clear();
    return nullptr;
  };
  Image image;
  VipsImage* out = nullptr;
  if (std::uint64_t(width) * std::uint64_t(height) > maxPixels) {
    // The largest size under the bound with the same proportions; libvips picks the cheapest way
    // there (shrink-on-load for JPEG, WebP; strips for the others).
    const double scale = std::sqrt(static_cast<double>(maxPixels) / (double(width) * double(height)));
    const int w = std::max(1, static_cast<int>(std::floor(width * scale)));
    const int h = std::max(1, static_cast<int>(std::floor(height * scale)));
    // Turned here rather than by the thumbnail, whose own copy of the shrunk picture nothing could
    // stop.
    if (vips_thumbnail_buffer(const_cast<char*>(bytes.data()), bytes.size(), &out, w, "height", h, "size",
                              VIPS_SIZE_DOWN, "no_rotate", TRUE, "option_string",
                              damaged ? "fail_on=none" : "fail_on=error", nullptr) != 0)
      return failed();
    image.reset(out);
    watch.Follow(image.get());
    if (orientation != 1) {
      // The shrunk picture held whole (within the budget), then turned.
      image.reset(vips_image_copy_memory(image.get()));
      if (!image) return failed();
      watch.Follow(image.get());
      vips_image_set_int(image.get(), VIPS_META_ORIENTATION, orientation);
      if (vips_autorot(image.get(), &out, nullptr) != 0) return failed();
      image.reset(out);
    }
  } else {
    // Sequential unless it has to be turned: then the whole picture (within the budget) is held,
    // in memory, never in a temporary file. (Asked of a sequential load, "memory" would hold the
    // whole picture too.)
    const bool turned = orientation != 1;
    image.reset(vips_image_new_from_buffer(bytes.data(), bytes.size(), "", "access",
                                           turned ? VIPS_ACCESS_RANDOM : VIPS_ACCESS_SEQUENTIAL, "fail_on",
                                           failOn, "memory", turned ? TRUE : FALSE, nullptr));
    if (!image) return failed();
    watch.Follow(image.get());
    if (turned) {
      if (vips_autorot(image.get(), &out, nullptr) != 0) return failed();
      image.reset(out);
    }
  }
  auto step = [&](int rc) {
    if (rc != 0) return false;
    image.reset(out);
    return true;
  };
  if (vips_image_get_typeof(image.get(), VIPS_META_ICC_NAME) && vips_icc_present() &&
      !step(vips_icc_transform(image.get(), &out, "srgb", "embedded", TRUE, "intent", VIPS_INTENT_PERCEPTUAL,
                               nullptr))) {
    vips_error_clear();  // a broken profile: the colours as they are, then
  }
  if (vips_image_hasalpha(image.get()) && !step(vips_flatten(image.get(), &out, nullptr))) return failed();
  if (image->Type != VIPS_INTERPRETATION_sRGB &&
      !step(vips_colourspace(image.get(), &out, VIPS_INTERPRETATION_sRGB, nullptr)))
    return failed();
  if (image->BandFmt != VIPS_FORMAT_UCHAR && !step(vips_cast_uchar(image.get(), &out, nullptr)))
    return failed();
  void* buffer = nullptr;
  std::size_t length = 0;
  if (vips_jpegsave_buffer(image.get(), &buffer, &length, "Q", kQuality, "subsample_mode",
                           VIPS_FOREIGN_SUBSAMPLE_OFF, "strip", TRUE, nullptr) != 0)
    return failed();
  auto result = std::make_shared<const std::string>(static_cast<const char*>(buffer), length);
  g_free(buffer);
  return result;
}

std::string TooLarge(int width, int height) {
  return "too large (" + std::to_string(width) + " x " + std::to_string(height) + " pixels)";
}

std::shared_ptr<const std::string> Convert(std::shared_ptr<std::string> bytes, const ConvertBudget& budget,
                                           PreparationWatch& watch, std::string* why) {
  // RAW camera files (RawPreview.h): their embedded preview, a JPEG marked with the RAW's own
  // orientation, goes on as any JPEG.
  if (LooksLikeRaw(*bytes)) {
    bytes = RawPreview(*bytes, why);
    if (!bytes) return nullptr;
  }
  const char* loader = vips_foreign_find_load_buffer(bytes->data(), bytes->size());
  if (!loader) {
    vips_error_clear();
    *why = "not a picture";
    return nullptr;
  }
  // ImageMagick reads almost anything; from it the mirror wants BMP alone.
  const bool magick = std::strstr(loader, "Magick") != nullptr;
  if (magick && bytes->compare(0, 2, "BM") != 0) {
    *why = "not a picture";
    return nullptr;
  }
  // The header alone: no pixel is decoded yet.
  Image header(vips_image_new_from_buffer(bytes->data(), bytes->size(), "", "access", VIPS_ACCESS_SEQUENTIAL,
                                          "fail_on", VIPS_FAIL_ON_ERROR, nullptr));
  if (!header) {
    *why = VipsError();
    return nullptr;
  }
  const int width = header->Xsize, height = header->Ysize;
  const std::uint64_t pixels = std::uint64_t(width) * std::uint64_t(height);
  if (pixels > kMaxShrunkPixels) {
    *why = TooLarge(width, height);
    return nullptr;
  }
  // The real size of a pixel: a 16-bit RGBA TIFF takes 8 bytes, a float one 16.
  const std::uint64_t element = static_cast<std::uint64_t>(header->Bands) *
                                static_cast<std::uint64_t>(vips_format_sizeof(header->BandFmt));
  int orientation = vips_image_get_orientation(header.get());
  if (orientation < 1 || orientation > 8) orientation = 1;
  const std::uint64_t file = bytes->size();
  auto stopped = [&] {
    const bool over = watch.Over();
    if (over) *why = watch.Why();
    return over;
  };
  MemoryShare share;  // this preparation's part of the memory all of them share
  auto reserve = [&](std::uint64_t bytes) {
    if (share.Hold(bytes, watch)) return true;
    *why = watch.Why();
    return false;
  };
  LoaderHold hold;  // what the decoder holds beyond the strips of a pipeline
  JpegVerdict verdict = JpegVerdict::Clean;
  if (std::strstr(loader, "Jpeg")) {
    const JpegLayout layout = ReadJpegLayout(*bytes);
    if (!WithinJpegWork(layout, why)) return nullptr;
    // The program reads colour and grey JPEGs; a CMYK one (print work) is converted like any other
    // picture. One the program would refuse (a warning of libjpeg's) or show in the wrong colours
    // (a profile other than sRGB) is decoded and encoded again; one libjpeg cannot decode at all
    // is passed over (JpegCheck.h).
    if (header->Bands != 4 && pixels <= kMaxPicturePixels) {
      // The strict check decodes at an eighth of the size, with a progressive picture's
      // coefficients whole.
      if (!reserve(file + (layout.progressive ? layout.coefficientBytes : 0))) return nullptr;
      std::string fault;
      verdict = CheckJpeg(*bytes, &fault, budget.deadline, budget.cancel);
      if (verdict == JpegVerdict::Refused) {
        *why = fault;
        return nullptr;
      }
      if (verdict == JpegVerdict::Clean && orientation == 1) return bytes;
      // Turned losslessly while its coefficients would fit whole beside the file and its result
      // (the largest then take five passes, a fifth of them held at a time; a larger picture is
      // decoded and encoded, shrunk to fit). The turn holds the file, a band of the coefficients
      // (LosslessTurn.h) and the result about the file's size, and stops between passes.
      if (verdict == JpegVerdict::Clean && file + layout.coefficientBytes + file <= kPreparationBytes) {
        if (stopped() || !reserve(file + TurnHeldBytes(layout) + file)) return nullptr;
        if (auto turned = TurnLosslessly(*bytes, orientation, stopped)) return turned;
      }
    }
    // libjpeg holds a progressive picture's coefficients whole, at full size whatever it shrinks.
    if (layout.progressive) hold.whole = layout.coefficientBytes;
  } else {
    hold = LoaderHolds(loader, header.get(), *bytes, element);
    // A decoder without shrink-on-load produces every pixel of the file, however small it is.
    if (!hold.shrinks && pixels * element > kMaxDecodedBytes) {
      *why = TooLarge(width, height) + ", " + std::to_string(element) + " bytes a pixel";
      return nullptr;
    }
  }
  header.reset();
  // The pixels turned are held whole.
  const std::uint64_t heldPerPixel = orientation != 1 ? element : 0;
  const std::uint64_t maxPixels = PixelsWithinMemory(file, hold, heldPerPixel);
  if (maxPixels == 0) {
    *why = TooLarge(width, height) + " to decode within the memory budget";
    return nullptr;
  }
  const std::uint64_t most = std::min(kMaxPicturePixels, maxPixels);
  if (stopped() || !reserve(PreparationBytes(file, hold, heldPerPixel, std::min(pixels, most))))
    return nullptr;
  return Encoded(*bytes, width, height, orientation, most, watch, why, verdict == JpegVerdict::Damaged);
}

}  // namespace

void StartConverter() {
  static std::once_flag once;
  std::call_once(once, [] {
    KeepLargeBlocksApart();
    // Nothing goes to disk: every picture libvips holds is held in memory, within the budget
    // that is checked before it is decoded, and ImageMagick's pixel cache may not spill to a file
    // (it refuses the picture instead).
    ::setenv("VIPS_DISC_THRESHOLD", "1024g", 1);
    ::setenv("MAGICK_DISK_LIMIT", "0", 1);
    ::setenv("MAGICK_MAP_LIMIT", "0", 1);
    if (VIPS_INIT("picture-mirror") != 0) std::abort();
    // libvips's own warnings (an ignored colour profile, a damaged tag) would flood standard error;
    // a picture that cannot be served is reported once, by name, by the caller.
    g_log_set_handler(
        "VIPS",
        static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO |
                                    G_LOG_LEVEL_DEBUG),
        [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
    // Nothing is kept between pictures: each is decoded once, and memory goes with it.
    vips_cache_set_max(0);
    vips_cache_set_max_mem(0);
    vips_cache_set_max_files(0);
    // The cores a picture needs, never more than half the machine's: the show and the rest of
    // the desktop keep the others. Beyond four the mirror's pipelines (a decoder and an encoder
    // that work in one thread each, a resize between) gain no time and hold more: a 192 MP PNG
    // shrunk took 1.7 s on four threads and 2.3 s on seven, a 16-bit TIFF shrunk to be turned
    // 428 MiB on four and up to 780 on seven.
    // The machine's: the cores this process may run on (a container's or taskset's set), which
    // the count of every core on the host would overstate.
    cpu_set_t allowed;
    const int cores = ::sched_getaffinity(0, sizeof allowed, &allowed) == 0
                          ? CPU_COUNT(&allowed)
                          : static_cast<int>(std::thread::hardware_concurrency());
    const unsigned half = static_cast<unsigned>(std::max(cores, 0)) / 2;
    vips_concurrency_set(static_cast<int>(std::clamp(half, 1u, 4u)));
    UseHeifDecoder(static_cast<int>(half), kMaxShrunkPixels);  // HEIC: libde265 in threads (HeifDecoder.h)
    vips_operation_block_set("VipsForeignLoad", TRUE);
    for (const char* loader : kAllowedLoaders) vips_operation_block_set(loader, FALSE);
  });
}

std::shared_ptr<const std::string> ConvertPicture(std::shared_ptr<std::string> bytes, std::string* why,
                                                  const ConvertBudget& budget) {
  StartConverter();
  PreparationWatch watch(budget);
  auto picture = Convert(std::move(bytes), budget, watch, why);
  ReturnFreedMemory();
  return picture;
}

}  // namespace mirror
