#include "tools/picture-mirror/PictureConverter.h"

#include <turbojpeg.h>
#include <vips/vips.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

#include "tools/picture-mirror/JpegCheck.h"
#include "tools/picture-mirror/RawPreview.h"

namespace mirror {
namespace {

// Quality 92 without chroma subsampling: a photograph loses nothing a screen shows, and the
// coloured edges of a screenshot stay as they were.
constexpr int kQuality = 92;

// TurboJPEG's transform holds every coefficient of the picture: two bytes a sample, at most three
// samples a pixel, and writes its result beside them. Within the ceiling it runs; beyond, the
// picture is decoded in pieces instead.
constexpr std::uint64_t kTransformBytesPerPixel = 6;
// A decoded picture held whole (to be turned, or by a decoder that cannot work in strips): at
// most four bytes a pixel.
constexpr std::uint64_t kHeldBytesPerPixel = 4;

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

std::shared_ptr<const std::string> Transformed(const std::string& jpeg, int orientation) {
  static constexpr int kOps[] = {TJXOP_NONE,      TJXOP_NONE,  TJXOP_HFLIP,      TJXOP_ROT180, TJXOP_VFLIP,
                                 TJXOP_TRANSPOSE, TJXOP_ROT90, TJXOP_TRANSVERSE, TJXOP_ROT270};
  tjhandle handle = tjInitTransform();
  if (!handle) return nullptr;
  tjtransform transform{};
  transform.op = kOps[orientation];
  // Perfect or not at all: a partial edge block would be dropped or left unturned. Nothing of the
  // old markers is kept, the orientation least of all.
  transform.options = TJXOPT_PERFECT | TJXOPT_COPYNONE;
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  std::shared_ptr<const std::string> result;
  if (tjTransform(handle, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size(), 1, &out, &outSize,
                  &transform, 0) == 0)
    result = std::make_shared<const std::string>(reinterpret_cast<const char*>(out), outSize);
  tjFree(out);
  tjDestroy(handle);
  return result;
}

// Decoded, upright, sRGB, over black, 8 bits, then encoded.
// Shrunk to at most maxPixels when it has more.
// Damaged: decoded as far as it goes (a JPEG cut short: what arrived, the rest as libjpeg fills it).
std::shared_ptr<const std::string> Encoded(const std::string& bytes, int width, int height, int orientation,
                                           std::uint64_t maxPixels, std::string* why, bool damaged = false) {
  const VipsFailOn failOn = damaged ? VIPS_FAIL_ON_NONE : VIPS_FAIL_ON_ERROR;
  Image image;
  VipsImage* out = nullptr;
  if (std::uint64_t(width) * std::uint64_t(height) > maxPixels) {
    // The largest size under the bound with the same proportions; libvips picks the cheapest way
    // there (shrink-on-load for JPEG, WebP; strips for the others) and turns it upright.
    const double scale = std::sqrt(static_cast<double>(maxPixels) / (double(width) * double(height)));
    int w = std::max(1, static_cast<int>(std::floor(width * scale)));
    int h = std::max(1, static_cast<int>(std::floor(height * scale)));
    if (orientation >= 5) std::swap(w, h);
    if (vips_thumbnail_buffer(const_cast<char*>(bytes.data()), bytes.size(), &out, w, "height", h, "size",
                              VIPS_SIZE_DOWN, "option_string", damaged ? "fail_on=none" : "fail_on=error",
                              nullptr) != 0) {
      *why = VipsError();
      return nullptr;
    }
    image.reset(out);
  } else {
    // Sequential unless it has to be turned: then the whole picture (within the ceiling) is held.
    const VipsAccess access = orientation != 1 ? VIPS_ACCESS_RANDOM : VIPS_ACCESS_SEQUENTIAL;
    image.reset(vips_image_new_from_buffer(bytes.data(), bytes.size(), "", "access", access, "fail_on",
                                           failOn, nullptr));
    if (!image) {
      *why = VipsError();
      return nullptr;
    }
    if (orientation != 1) {
      if (vips_autorot(image.get(), &out, nullptr) != 0) {
        *why = VipsError();
        return nullptr;
      }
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
  if (vips_image_hasalpha(image.get()) && !step(vips_flatten(image.get(), &out, nullptr))) {
    *why = VipsError();
    return nullptr;
  }
  if (image->Type != VIPS_INTERPRETATION_sRGB &&
      !step(vips_colourspace(image.get(), &out, VIPS_INTERPRETATION_sRGB, nullptr))) {
    *why = VipsError();
    return nullptr;
  }
  if (image->BandFmt != VIPS_FORMAT_UCHAR && !step(vips_cast_uchar(image.get(), &out, nullptr))) {
    *why = VipsError();
    return nullptr;
  }
  void* buffer = nullptr;
  std::size_t length = 0;
  if (vips_jpegsave_buffer(image.get(), &buffer, &length, "Q", kQuality, "subsample_mode",
                           VIPS_FOREIGN_SUBSAMPLE_OFF, "strip", TRUE, nullptr) != 0) {
    *why = VipsError();
    return nullptr;
  }
  auto result = std::make_shared<const std::string>(static_cast<const char*>(buffer), length);
  g_free(buffer);
  return result;
}

}  // namespace

void StartConverter() {
  static std::once_flag once;
  std::call_once(once, [] {
    // A picture being turned is held in memory (within the ceiling), never in a temporary file.
    ::setenv("VIPS_DISC_THRESHOLD", "2g", 0);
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
    vips_concurrency_set(2);
    vips_operation_block_set("VipsForeignLoad", TRUE);
    for (const char* loader : kAllowedLoaders) vips_operation_block_set(loader, FALSE);
  });
}

std::shared_ptr<const std::string> ConvertPicture(std::shared_ptr<std::string> bytes, std::string* why,
                                                  const ConvertBudget&) {
  StartConverter();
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
  // One picture's memory stays within the ceiling: the file's bytes, and what is held whole.
  const std::uint64_t file = bytes->size();
  const std::uint64_t heldPixels =
      file < kMaxPictureBytes ? (kMaxPictureBytes - file) / kHeldBytesPerPixel : 0;
  const bool whole =
      magick || std::strstr(loader, "Heif") || std::strstr(loader, "Jxl") || std::strstr(loader, "Gif");
  if (pixels > (whole ? std::min(kMaxPicturePixels, heldPixels) : kMaxShrunkPixels)) {
    *why = "too large (" + std::to_string(width) + " x " + std::to_string(height) + " pixels)";
    return nullptr;
  }
  int orientation = vips_image_get_orientation(header.get());
  if (orientation < 1 || orientation > 8) orientation = 1;
  // The program reads colour and grey JPEGs; a CMYK one (print work) is converted like any other
  // picture.
  const bool jpeg = std::strstr(loader, "Jpeg") != nullptr && header->Bands != 4;
  header.reset();

  // A JPEG the program would refuse (a warning of libjpeg's) or show in the wrong colours (a profile
  // other than sRGB) is decoded and encoded again; one libjpeg cannot decode at all is passed over
  // (JpegCheck.h).
  JpegVerdict verdict = JpegVerdict::Clean;
  if (jpeg && pixels <= kMaxPicturePixels) {
    std::string fault;
    verdict = CheckJpeg(*bytes, &fault);
    if (verdict == JpegVerdict::Refused) {
      *why = fault;
      return nullptr;
    }
  }
  if (jpeg && verdict == JpegVerdict::Clean && pixels <= kMaxPicturePixels) {
    if (orientation == 1) return bytes;
    if (pixels * kTransformBytesPerPixel + 2 * file <= kMaxPictureBytes)
      if (auto turned = Transformed(*bytes, orientation)) return turned;
  }
  // Turning holds the whole picture: then it is shrunk to what fits beside the file.
  return Encoded(*bytes, width, height, orientation,
                 orientation == 1 ? kMaxPicturePixels : std::min(kMaxPicturePixels, heldPixels), why,
                 verdict == JpegVerdict::Damaged);
}

}  // namespace mirror
