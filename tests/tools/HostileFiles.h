#pragma once
// Files that cost a decoder much for their size, made at run time in a moment: what a person's
// folder may hold beside ordinary pictures. For the mirror's tests and benchmarks.

#include <sys/stat.h>
#include <vips/vips.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tests/support/BoundedThread.h"

namespace hostile_files {

// A PNG of zeros of any size, made in a moment (a few MB at most): after a full flush deflate
// forgets what came before, so a band of zero rows deflates to the same bytes every time.
inline std::string ZeroPng(std::uint32_t side) {
  constexpr int kChannels = 4, kDepth = 16;  // 16-bit RGBA: the most work a pixel
  const std::size_t row = 1 + std::size_t{side} * kChannels * kDepth / 8;
  constexpr std::uint32_t kBand = 64;
  const std::string band(row * kBand, '\0'), rest(row * (side % kBand), '\0');
  z_stream z{};
  deflateInit(&z, 9);
  auto deflateSome = [&](const std::string& in, int flush) {
    std::string out(deflateBound(&z, in.size()) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, flush);
    out.resize(out.size() - z.avail_out);
    return out;
  };
  std::string data = deflateSome(band, Z_FULL_FLUSH);  // with the stream's header
  const std::string repeated = deflateSome(band, Z_FULL_FLUSH);
  for (std::uint32_t y = kBand; y + kBand <= side; y += kBand) data += repeated;
  const std::string tail = deflateSome(rest, Z_FINISH);
  deflateEnd(&z);
  // The checksum is of all the rows, not of what deflate saw.
  uLong adler = adler32(0, nullptr, 0);
  const uLong bandSum =
      adler32(1, reinterpret_cast<const Bytef*>(band.data()), static_cast<uInt>(band.size()));
  for (std::uint32_t y = 0; y + kBand <= side; y += kBand)
    adler = adler32_combine(adler, bandSum, static_cast<z_off_t>(band.size()));
  adler = adler32_combine(
      adler, adler32(1, reinterpret_cast<const Bytef*>(rest.data()), static_cast<uInt>(rest.size())),
      static_cast<z_off_t>(rest.size()));
  data += tail.substr(0, tail.size() - 4);
  auto big = [](std::uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
  };
  data += big(static_cast<std::uint32_t>(adler));
  auto chunk = [&](const std::string& type, const std::string& body) {
    const std::string typed = type + body;
    return big(static_cast<std::uint32_t>(body.size())) + typed +
           big(static_cast<std::uint32_t>(
               crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()))));
  };
  const std::string header =
      big(side) + big(side) + static_cast<char>(kDepth) + '\x06' + std::string(3, '\0');
  return std::string("\x89PNG\r\n\x1A\n", 8) + chunk("IHDR", header) + chunk("IDAT", data) +
         chunk("IEND", "");
}

// A progressive JPEG of side x side grey whose cheap scan (the zero AC coefficients of one band,
// a few bytes by end-of-band runs) is repeated `repeats` times: each repeat costs a decoder a pass
// over every block. It carries an EXIF orientation of 6, so the mirror has to decode it to turn it.
inline std::string ManyScansJpeg(int side, int repeats) {
  VipsImage *black = nullptr, *grey = nullptr;
  vips_black(&black, side, side, nullptr);
  vips_linear1(black, &grey, 1.0, 128.0, "uchar", TRUE, nullptr);
  vips_image_set_int(grey, VIPS_META_ORIENTATION, 6);  // to be turned: every scan is read
  void* buffer = nullptr;
  std::size_t length = 0;
  vips_jpegsave_buffer(grey, &buffer, &length, "interlace", TRUE, nullptr);
  g_object_unref(grey);
  g_object_unref(black);
  const std::string jpeg(static_cast<const char*>(buffer), length);
  g_free(buffer);
  // The last scan of AC coefficients that is a first pass (Ss > 0, Ah = 0), from its SOS marker
  // to the next marker that is no restart and no stuffed byte.
  std::string scan;
  for (std::size_t at = 2; at + 4 < jpeg.size();) {
    if (static_cast<unsigned char>(jpeg[at]) != 0xFF) break;
    const auto marker = static_cast<unsigned char>(jpeg[at + 1]);
    const std::size_t size =
        static_cast<unsigned char>(jpeg[at + 2]) << 8 | static_cast<unsigned char>(jpeg[at + 3]);
    if (marker != 0xDA) {
      at += 2 + size;
      continue;
    }
    std::size_t end = at + 2 + size;
    while (end + 1 < jpeg.size() && !(static_cast<unsigned char>(jpeg[end]) == 0xFF && jpeg[end + 1] != 0 &&
                                      (static_cast<unsigned char>(jpeg[end + 1]) < 0xD0 ||
                                       static_cast<unsigned char>(jpeg[end + 1]) > 0xD7)))
      ++end;
    const std::size_t components = static_cast<unsigned char>(jpeg[at + 4]);
    const std::size_t spectral = at + 5 + 2 * components;
    if (jpeg[spectral] != 0 && (static_cast<unsigned char>(jpeg[spectral + 2]) >> 4) == 0)
      scan = jpeg.substr(at, end - at);
    at = end;
  }
  std::string out = jpeg.substr(0, jpeg.size() - 2);
  for (int i = 0; i < repeats; ++i) out += scan;
  return out + "\xFF\xD9";
}

// One name of a folder swapped, a thousand times a second until destroyed, between a picture, a
// link to another picture, a FIFO, a link to nothing and a file no decoder reads (each made under
// a hidden name, then renamed over it).
class SwappedName {
 public:
  SwappedName(std::filesystem::path name, std::string picture, std::filesystem::path linked)
      : m_thread([this, name = std::move(name), picture = std::move(picture), linked = std::move(linked)] {
          const std::filesystem::path next = name.parent_path() / ".next";
          for (int step = 0; !m_done; ++step) {
            std::error_code ec;
            std::filesystem::remove(next, ec);
            switch (step % 5) {
              case 0:
                std::ofstream(next, std::ios::binary) << picture;
                break;
              case 1:
                std::filesystem::create_symlink(linked, next, ec);
                break;
              case 2:
                ::mkfifo(next.c_str(), 0600);
                break;
              case 3:
                std::filesystem::create_symlink(name.parent_path() / "nowhere.jpg", next, ec);
                break;
              default:
                std::ofstream(next, std::ios::binary) << "\xFF\xD8\xFF\xE0 broken " << step;
                break;
            }
            std::filesystem::rename(next, name, ec);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
        }) {}
  ~SwappedName() {
    m_done = true;
    m_thread.Join(std::chrono::seconds(60), "the name swapper");
  }
  SwappedName(const SwappedName&) = delete;
  SwappedName& operator=(const SwappedName&) = delete;

 private:
  std::atomic<bool> m_done{false};
  lumastra_test::BoundedThread m_thread;
};

}  // namespace hostile_files
