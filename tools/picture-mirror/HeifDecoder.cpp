#include "tools/picture-mirror/HeifDecoder.h"

#include <libde265/de265.h>
#include <libheif/heif.h>
#include <libheif/heif_plugin.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace mirror {
namespace {

std::uint64_t g_maxPixels = 0;
constexpr std::uint64_t kPixelsPerWorker = 1 << 20;
// The threads no decode has taken, of the half of the machine's cores the mirror may use: a
// picture's workers, or the thread of a picture that decodes in its own (a grid's tile, which
// libheif decodes beside the others in up to four threads of its own, whatever the machine).
std::mutex g_mutex;
std::condition_variable g_freed;
int g_idle = 1;

// As many of `wanted` as are idle, at once.
int TakeWorkers(int wanted) {
  std::lock_guard lock(g_mutex);
  const int taken = std::min(g_idle, wanted);
  g_idle -= taken;
  return taken;
}
// One, once one is idle: the decode runs in the caller's thread.
void TakeOwnThread() {
  std::unique_lock lock(g_mutex);
  g_freed.wait(lock, [] { return g_idle > 0; });
  --g_idle;
}
void GiveBack(int threads) {
  if (threads <= 0) return;
  {
    std::lock_guard lock(g_mutex);
    g_idle += threads;
  }
  g_freed.notify_all();
}

// A big-endian number of `bytes` bytes.
std::uint32_t BigEndian(const std::uint8_t* at, int bytes) {
  std::uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = v << 8 | at[i];
  return v;
}

heif_error Ok() { return {heif_error_Ok, heif_suberror_Unspecified, "Success"}; }
heif_error Refused(const char* why) {
  return {heif_error_Decoder_plugin_error, heif_suberror_Unspecified, why};
}

// The bits of a NAL unit's payload, without its emulation prevention bytes (00 00 03).
class Bits {
 public:
  Bits(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
  bool Failed() const { return m_failed; }
  std::uint32_t Read(int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 1 | Bit();
    return v;
  }
  void Skip(int n) {
    for (int i = 0; i < n; ++i) Bit();
  }
  // Exp-Golomb, as far as 32 bits go.
  std::uint32_t Ue() {
    int zeros = 0;
    while (!m_failed && Bit() == 0) ++zeros;
    if (zeros > 31) m_failed = true;
    if (m_failed) return 0;
    return static_cast<std::uint32_t>((std::uint64_t{1} << zeros) - 1 + Read(zeros));
  }

 private:
  std::uint32_t Bit() {
    if (m_bit == 0) {
      if (m_zeros >= 2 && m_at < m_size && m_data[m_at] == 3) {
        ++m_at;
        m_zeros = 0;
      }
      if (m_at >= m_size) {
        m_failed = true;
        return 0;
      }
      m_zeros = m_data[m_at] == 0 ? m_zeros + 1 : 0;
    }
    const std::uint32_t b = m_data[m_at] >> (7 - m_bit) & 1;
    if (++m_bit == 8) {
      m_bit = 0;
      ++m_at;
    }
    return b;
  }
  const std::uint8_t* m_data;
  std::size_t m_size, m_at = 0;
  int m_bit = 0, m_zeros = 0;
  bool m_failed = false;
};

// The coded size a sequence parameter set gives (ITU-T H.265 7.3.2.2), 0 when unreadable.
std::uint64_t SequencePixels(const std::uint8_t* payload, std::size_t size) {
  Bits bits(payload, size);
  bits.Skip(4);  // sps_video_parameter_set_id
  const int subLayers = static_cast<int>(bits.Read(3));
  bits.Skip(1);
  bits.Skip(88 + 8);  // the general profile, tier and level
  int skipped = 0;
  for (int i = 0; i < subLayers; ++i) {
    skipped += bits.Read(1) ? 88 : 0;  // its profile, then its level: two reads in this order
    skipped += bits.Read(1) ? 8 : 0;
  }
  if (subLayers > 0) bits.Skip(2 * (8 - subLayers));
  bits.Skip(skipped);
  bits.Ue();                         // sps_seq_parameter_set_id
  if (bits.Ue() == 3) bits.Skip(1);  // chroma_format_idc 4:4:4, its separate_colour_plane_flag
  const std::uint64_t width = bits.Ue(), height = bits.Ue();
  return bits.Failed() ? 0 : width * height;
}

struct Decoder {
  de265_decoder_context* context = de265_new_decoder();
  std::uint64_t pixels = 0;  // the picture its first parameter set configures
  bool unreadable = false;
  bool strict = false;
  int workers = 0;
  ~Decoder() {
    if (context) de265_free_decoder(context);  // its workers ended
    GiveBack(workers);
  }
};

// libheif hands the stream over as NAL units, each after its size in four bytes.
heif_error Push(void* opaque, const void* data, std::size_t size) {
  auto* decoder = static_cast<Decoder*>(opaque);
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  for (std::size_t at = 0; at < size;) {
    if (size - at < 4) return Refused("a NAL unit's size cut short");
    const std::size_t length = BigEndian(bytes + at, 4);
    at += 4;
    if (length < 2 || length > size - at || length > 0x7FFFFFFF) return Refused("a NAL unit beyond its data");
    if ((bytes[at] >> 1 & 0x3F) == 33) {  // a sequence parameter set
      // The first comes from the file's configuration (hvcC), which the picture's memory budget
      // counts (HevcPixels); a later one may not ask for more.
      const std::uint64_t pixels = SequencePixels(bytes + at + 2, length - 2);
      decoder->unreadable =
          decoder->unreadable || pixels == 0 || (decoder->pixels && pixels > decoder->pixels);
      if (!decoder->pixels) decoder->pixels = pixels;
    }
    if (!de265_isOK(de265_push_NAL(decoder->context, bytes + at, static_cast<int>(length), 0, nullptr)))
      return Refused("libde265 took no NAL unit");
    at += length;
  }
  return Ok();
}

// What libde265 reports of a stream it could decode only in part: refused. In strict decoding
// every warning refuses it.
bool Damaged(de265_error warning, bool strict) {
  switch (warning) {
    case DE265_OK:
      return false;
    case DE265_WARNING_NO_WPP_CANNOT_USE_MULTITHREADING:
    case DE265_WARNING_NUMBER_OF_THREADS_LIMITED_TO_MAXIMUM:
    case DE265_WARNING_WARNING_BUFFER_FULL:
    case DE265_ERROR_CANNOT_PROCESS_SEI:
    case DE265_WARNING_SPS_MISSING_CANNOT_DECODE_SEI:
      return strict;
    default:
      return true;
  }
}

heif_chroma Chroma(de265_chroma chroma) {
  switch (chroma) {
    case de265_chroma_mono:
      return heif_chroma_monochrome;
    case de265_chroma_420:
      return heif_chroma_420;
    case de265_chroma_422:
      return heif_chroma_422;
    case de265_chroma_444:
      return heif_chroma_444;
  }
  return heif_chroma_undefined;
}

// libde265's picture copied into libheif's planes.
heif_error Copy(const de265_image* picture, heif_image** out) {
  const heif_chroma chroma = Chroma(de265_get_chroma_format(picture));
  if (chroma == heif_chroma_undefined) return Refused("an unknown chroma format");
  const bool mono = chroma == heif_chroma_monochrome;
  heif_image* image = nullptr;
  heif_error error =
      heif_image_create(de265_get_image_width(picture, 0), de265_get_image_height(picture, 0),
                        mono ? heif_colorspace_monochrome : heif_colorspace_YCbCr, chroma, &image);
  if (error.code != heif_error_Ok) return error;
  const heif_channel channels[] = {heif_channel_Y, heif_channel_Cb, heif_channel_Cr};
  for (int c = 0; c < (mono ? 1 : 3); ++c) {
    const int width = de265_get_image_width(picture, c), height = de265_get_image_height(picture, c);
    const int depth = de265_get_bits_per_pixel(picture, c);
    int from = 0, into = 0;
    const std::uint8_t* source = de265_get_image_plane(picture, c, &from);
    error = heif_image_add_plane(image, channels[c], width, height, depth);
    std::uint8_t* plane =
        error.code == heif_error_Ok ? heif_image_get_plane(image, channels[c], &into) : nullptr;
    if (!source || !plane || depth < 1 || depth > 16) {
      heif_image_release(image);
      return error.code != heif_error_Ok ? error : Refused("a picture plane libde265 did not give");
    }
    const std::size_t row = static_cast<std::size_t>(width) * (depth > 8 ? 2 : 1);
    for (int y = 0; y < height; ++y)
      std::memcpy(plane + static_cast<std::ptrdiff_t>(y) * into,
                  source + static_cast<std::ptrdiff_t>(y) * from, row);
  }
  *out = image;
  return Ok();
}

heif_error Decode(void* opaque, heif_image** out) {
  auto* decoder = static_cast<Decoder*>(opaque);
  if (decoder->unreadable || decoder->pixels == 0)
    return Refused("no sequence parameter set, or one unreadable or larger than the first");
  if (decoder->pixels > g_maxPixels) return Refused("a stream larger than the mirror decodes");
  de265_decoder_context* context = decoder->context;
  // A worker a megapixel, as many as are idle.
  decoder->workers =
      TakeWorkers(static_cast<int>(std::min<std::uint64_t>(decoder->pixels / kPixelsPerWorker, 1024)));
  if (decoder->workers > 0 && !de265_isOK(de265_start_worker_threads(context, decoder->workers)))
    return Refused("libde265 could not start its threads");
  // Without workers it decodes in this thread, which counts as one of them while it does.
  struct OwnThread {
    bool held;
    ~OwnThread() { GiveBack(held ? 1 : 0); }
  } own{decoder->workers == 0};
  if (own.held) TakeOwnThread();
  if (!de265_isOK(de265_flush_data(context))) return Refused("libde265 could not take the stream");
  // Until the picture is out (a still picture has one) or libde265 has nothing more to do.
  for (int more = 1; more && !de265_peek_next_picture(context);) {
    const de265_error error = de265_decode(context, &more);
    if (error == DE265_ERROR_WAITING_FOR_INPUT_DATA || error == DE265_ERROR_IMAGE_BUFFER_FULL) break;
    if (!de265_isOK(error)) return Refused(de265_get_error_text(error));
  }
  for (de265_error warning; (warning = de265_get_warning(context)) != DE265_OK;)
    if (Damaged(warning, decoder->strict)) return Refused(de265_get_error_text(warning));
  const de265_image* picture = de265_get_next_picture(context);
  if (!picture) return Refused("no picture in the stream");
  return Copy(picture, out);
}

int Supports(heif_compression_format format) {
  // Above libheif's own (100), which stays for everything else.
  return format == heif_compression_HEVC ? 200 : 0;
}

heif_error NewDecoder(void** out) {
  auto decoder = std::make_unique<Decoder>();
  if (!decoder->context) return Refused("libde265 could not start");
  // A picture with damage libde265 concealed is not given out (and so refused).
  de265_set_parameter_bool(decoder->context, DE265_DECODER_PARAM_SUPPRESS_FAULTY_PICTURES, 1);
  *out = decoder.release();
  return Ok();
}

const heif_decoder_plugin kPlugin = {
    .plugin_api_version = 3,
    .get_plugin_name = [] { return "libde265 with worker threads (picture mirror)"; },
    .init_plugin = nullptr,
    .deinit_plugin = nullptr,
    .does_support_format = Supports,
    .new_decoder = NewDecoder,
    .free_decoder = [](void* decoder) { delete static_cast<Decoder*>(decoder); },
    .push_data = Push,
    .decode_image = Decode,
    .set_strict_decoding = [](void* decoder,
                              int strict) { static_cast<Decoder*>(decoder)->strict = strict != 0; },
    .id_name = "mirror-libde265",
};

}  // namespace

std::uint64_t HevcPixels(std::string_view file) {
  auto be = [&](std::size_t at, int bytes) {
    return BigEndian(reinterpret_cast<const std::uint8_t*>(file.data()) + at, bytes);
  };
  // The boxes of [from, to) of the given type, as offsets of their contents. libheif reads a box
  // of 64-bit size (size 1) as well.
  auto boxes = [&](std::size_t from, std::size_t to, const char* type) {
    std::vector<std::pair<std::size_t, std::size_t>> found;
    while (from + 8 <= to && to <= file.size()) {
      std::uint64_t size = be(from, 4);
      std::size_t header = 8;
      if (size == 1 && to - from >= 16) {
        size = std::uint64_t{be(from + 8, 4)} << 32 | be(from + 12, 4);
        header = 16;
      }
      if (size < header || size > to - from) break;
      if (file.compare(from + 4, 4, type) == 0) found.push_back({from + header, from + size});
      from += size;
    }
    return found;
  };
  std::uint64_t largest = 0;
  for (const auto& [metaAt, metaEnd] : boxes(0, file.size(), "meta"))
    for (const auto& [iprpAt, iprpEnd] : boxes(metaAt + 4, metaEnd, "iprp"))  // meta: version and flags
      for (const auto& [ipcoAt, ipcoEnd] : boxes(iprpAt, iprpEnd, "ipco"))
        for (auto [at, end] : boxes(ipcoAt, ipcoEnd, "hvcC")) {
          // ISO/IEC 14496-15 8.3.3: 22 bytes, then arrays of NAL units of one type each.
          bool parameters = false;
          if (end - at < 23) return kNoHevcPixels;
          const std::uint32_t arrays = be(at + 22, 1);
          at += 23;
          for (std::uint32_t a = 0; a < arrays; ++a) {
            if (end - at < 3) return kNoHevcPixels;
            const std::uint32_t units = be(at + 1, 2);
            at += 3;
            for (std::uint32_t u = 0; u < units; ++u) {
              if (end - at < 2 || end - at - 2 < be(at, 2)) return kNoHevcPixels;
              const std::size_t length = be(at, 2);
              at += 2;
              // A sequence parameter set by its own header, as the decoder takes it, whatever
              // the array's type says.
              if (length > 0 && (be(at, 1) >> 1 & 0x3F) == 33) {
                const std::uint64_t pixels =
                    length > 2 ? SequencePixels(reinterpret_cast<const std::uint8_t*>(file.data()) + at + 2,
                                                length - 2)
                               : 0;
                if (pixels == 0) return kNoHevcPixels;
                largest = std::max(largest, pixels);
                parameters = true;
              }
              at += length;
            }
          }
          if (!parameters) return kNoHevcPixels;
        }
  return largest;
}

void UseHeifDecoder(int threads, std::uint64_t maxPixels) {
  g_idle = std::max(threads, 1);
  g_maxPixels = maxPixels;
  heif_register_decoder_plugin(&kPlugin);
}

}  // namespace mirror
