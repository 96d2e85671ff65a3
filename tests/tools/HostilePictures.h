#pragma once
// Hostile picture files as a person's folder may hold them, a few KB to 2 MB on disk for headers
// that claim hundreds of megapixels, written in moments without the pixels ever being made:
//
// - RepeatedScanJpeg: a progressive JPEG whose cheap whole-picture scan (one run of empty blocks)
//   comes again and again; every scan is a valid one for libjpeg (a first scan of the AC band at
//   full precision, which may be repeated), so decoders read them all.
// - ZeroTiff: a deflated TIFF of zeros of any sample size and band count whose strips all point
//   at the one compressed strip.
// - ZeroPng: a PNG of zeros whose zlib stream repeats one fully flushed compressed block.
//
// Each is built by hand from the formats' own rules (the segments and bit codes of ITU T.81, the
// tags of TIFF 6.0, the chunks of PNG and RFC 1950/1951), so no encoder's limits stand in the way.

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace hostile {

namespace detail {

inline void Put16(std::string& s, unsigned v) {
  s += static_cast<char>(v >> 8 & 0xFF);
  s += static_cast<char>(v & 0xFF);
}

inline void Put32(std::string& s, std::uint32_t v) {
  Put16(s, v >> 16);
  Put16(s, v & 0xFFFF);
}

inline void Segment(std::string& out, unsigned char marker, const std::string& body) {
  out += '\xFF';
  out += static_cast<char>(marker);
  Put16(out, static_cast<unsigned>(body.size() + 2));
  out += body;
}

// Entropy-coded bits, most significant first, with 0xFF stuffed and the last byte padded with ones.
class Bits {
 public:
  void Put(std::uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) {
      m_byte = static_cast<unsigned char>(m_byte << 1 | (value >> i & 1));
      if (++m_used == 8) Flush();
    }
  }
  // count zero bits at once (a DC scan of empty blocks), fast for millions.
  void Zeros(std::uint64_t count) {
    while (count && m_used) Put(0, 1), --count;
    m_out.append(static_cast<std::size_t>(count / 8), '\0');
    for (count %= 8; count; --count) Put(0, 1);
  }
  std::string Finish() {
    while (m_used) Put(1, 1);
    return std::move(m_out);
  }

 private:
  void Flush() {
    m_out += static_cast<char>(m_byte);
    if (m_byte == 0xFF) m_out += '\0';
    m_byte = 0;
    m_used = 0;
  }
  std::string m_out;
  unsigned char m_byte = 0;
  int m_used = 0;
};

// An APP1 segment whose EXIF holds the orientation alone.
inline std::string ExifOrientation(int orientation) {
  std::string exif("Exif\0\0II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0", 24);
  exif += static_cast<char>(orientation);
  exif.append(7, '\0');  // the value's high byte and padding, then no next directory
  return exif;
}

}  // namespace detail

// A progressive JPEG of width x height, grey (components 1) or colour (3, luma sampled 2 x 2 when
// subsampled), with its DC scan and then acScans first scans of the whole AC band, component
// after component, each coding every block as empty (EOB runs), under EXIF orientation.
inline std::string RepeatedScanJpeg(int width, int height, int components, bool subsampled, int acScans,
                                    int orientation = 1) {
  using namespace detail;
  std::string out("\xFF\xD8", 2);
  if (orientation != 1) Segment(out, 0xE1, ExifOrientation(orientation));
  Segment(out, 0xDB, std::string(1, '\0') + std::string(64, '\x01'));
  const int h0 = components == 3 && subsampled ? 2 : 1;
  std::string frame;
  frame += '\x08';
  Put16(frame, static_cast<unsigned>(height));
  Put16(frame, static_cast<unsigned>(width));
  frame += static_cast<char>(components);
  for (int c = 0; c < components; ++c) {
    frame += static_cast<char>(c + 1);
    frame += static_cast<char>(c == 0 ? h0 << 4 | h0 : 0x11);
    frame += '\0';
  }
  Segment(out, 0xC2, frame);
  // DC: one symbol, "no difference", a one-bit code. AC: the EOB runs 2^r..2^(r+1)-1, r = 0..14,
  // four-bit codes.
  std::string dc("\x00", 1);
  dc += std::string("\x01", 1) + std::string(15, '\0') + std::string(1, '\0');
  Segment(out, 0xC4, dc);
  std::string ac("\x10\0\0\0\x0F", 5);
  ac += std::string(12, '\0');
  for (int r = 0; r <= 14; ++r) ac += static_cast<char>(r << 4);
  Segment(out, 0xC4, ac);

  const std::uint64_t mcuW = 8 * static_cast<std::uint64_t>(h0);
  const std::uint64_t mcus = ((width + mcuW - 1) / mcuW) * ((height + mcuW - 1) / mcuW);
  auto blocksOf = [&](int c) {  // a component's own blocks, for its single-component scans
    const std::uint64_t w = (static_cast<std::uint64_t>(width) * (c == 0 ? h0 : 1) + h0 - 1) / h0;
    const std::uint64_t h = (static_cast<std::uint64_t>(height) * (c == 0 ? h0 : 1) + h0 - 1) / h0;
    return ((w + 7) / 8) * ((h + 7) / 8);
  };
  std::string dcScan;
  dcScan += static_cast<char>(components);
  for (int c = 0; c < components; ++c) dcScan += std::string{static_cast<char>(c + 1), '\0'};
  dcScan += std::string("\x00\x00\x00", 3);
  Segment(out, 0xDA, dcScan);
  Bits dcBits;
  dcBits.Zeros(components == 1 ? blocksOf(0) : mcus * static_cast<std::uint64_t>(h0 * h0 + components - 1));
  out += dcBits.Finish();

  std::vector<std::string> acData(static_cast<std::size_t>(components));
  for (int c = 0; c < components; ++c) {
    Bits bits;
    for (std::uint64_t left = blocksOf(c); left;) {
      const std::uint64_t run = left < 32767 ? left : 32767;
      int r = 0;
      while ((std::uint64_t{2} << r) <= run) ++r;
      bits.Put(static_cast<std::uint32_t>(r), 4);
      bits.Put(static_cast<std::uint32_t>(run - (std::uint64_t{1} << r)), r);
      left -= run;
    }
    acData[static_cast<std::size_t>(c)] = bits.Finish();
  }
  for (int s = 0; s < acScans; ++s) {
    const int c = s % components;
    Segment(out, 0xDA, std::string{'\x01', static_cast<char>(c + 1), '\0', '\x01', '\x3F', '\0'});
    out += acData[static_cast<std::size_t>(c)];
  }
  out += std::string("\xFF\xD9", 2);
  return out;
}

// A zlib stream of `total` zero bytes, made in moments whatever its size: one MiB of zeros,
// compressed and fully flushed so that its bytes stand alone, repeated; the rest compressed on
// its own; the checksum of the whole.
inline std::string ZeroZlib(std::uint64_t total) {
  constexpr std::size_t kUnit = 1 << 20;
  std::vector<unsigned char> zeros(kUnit);
  if (total < 2 * kUnit) {
    zeros.resize(static_cast<std::size_t>(total));
    uLongf size = compressBound(static_cast<uLong>(zeros.size()));
    std::string stream(size, '\0');
    compress2(reinterpret_cast<Bytef*>(stream.data()), &size, zeros.data(), static_cast<uLong>(zeros.size()),
              9);
    stream.resize(size);
    return stream;
  }
  z_stream z{};
  deflateInit(&z, 9);
  auto feed = [&](std::size_t n, int flush) {
    std::string part;
    z.next_in = zeros.data();
    z.avail_in = static_cast<uInt>(n);
    do {
      unsigned char buffer[1 << 14];
      z.next_out = buffer;
      z.avail_out = sizeof buffer;
      deflate(&z, flush);
      part.append(reinterpret_cast<char*>(buffer), sizeof buffer - z.avail_out);
    } while (z.avail_out == 0 || z.avail_in > 0);
    return part;
  };
  std::string stream = feed(kUnit, Z_FULL_FLUSH);  // the zlib header and the first unit
  const std::string unit = feed(kUnit, Z_FULL_FLUSH);
  for (std::uint64_t u = 1; u < total / kUnit; ++u) stream += unit;
  std::string tail = feed(static_cast<std::size_t>(total % kUnit), Z_FINISH);
  deflateEnd(&z);
  // The checksum deflate wrote counts only what it saw: Adler-32 of `total` zeros instead.
  tail.resize(tail.size() - 4);
  stream += tail;
  detail::Put32(stream, static_cast<std::uint32_t>((total % 65521) << 16 | 1));
  return stream;
}

// A TIFF of zeros, deflated, `bands` samples of `bits` bits a pixel (sampleFormat 1: unsigned,
// 3: float), min-is-black with the further bands as extra samples (RGB for 3 or 4 bands, the
// fourth alpha), under orientation, in strips of rowsPerStrip rows that all share one strip's
// compressed bytes.
inline std::string ZeroTiff(std::uint32_t width, std::uint32_t height, int bands, int bits, int sampleFormat,
                            int orientation, std::uint32_t rowsPerStrip) {
  const std::uint64_t stripBytes = std::uint64_t{width} * rowsPerStrip * static_cast<std::uint64_t>(bands) *
                                   static_cast<std::uint64_t>(bits) / 8;
  const std::string packed = ZeroZlib(stripBytes);
  const auto packedSize = static_cast<std::uint32_t>(packed.size());
  const std::uint32_t strips = (height + rowsPerStrip - 1) / rowsPerStrip;
  const bool rgb = bands >= 3;
  const int extras = bands - (rgb ? 3 : 1);

  // Little-endian. Header, the strip's bytes, the arrays, then the directory.
  std::string out("II*\0\0\0\0\0", 8);
  auto le16 = [](std::string& s, unsigned v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>(v >> 8 & 0xFF);
  };
  auto le32 = [&](std::string& s, std::uint32_t v) {
    le16(s, v & 0xFFFF);
    le16(s, v >> 16);
  };
  const auto stripAt = static_cast<std::uint32_t>(out.size());
  out += packed;
  auto array = [&](const std::vector<std::uint32_t>& values, bool shorts) {
    if (out.size() % 2) out += '\0';
    const auto at = static_cast<std::uint32_t>(out.size());
    for (std::uint32_t v : values) shorts ? le16(out, v) : le32(out, v);
    return at;
  };
  const std::uint32_t offsetsAt = array(std::vector<std::uint32_t>(strips, stripAt), false);
  const std::uint32_t countsAt = array(std::vector<std::uint32_t>(strips, packedSize), false);
  const std::uint32_t bitsAt = array(std::vector<std::uint32_t>(static_cast<std::size_t>(bands), bits), true);
  const std::uint32_t formatsAt =
      array(std::vector<std::uint32_t>(static_cast<std::size_t>(bands), sampleFormat), true);
  const std::uint32_t extrasAt =
      array(std::vector<std::uint32_t>(static_cast<std::size_t>(std::max(extras, 1)), rgb ? 2 : 0), true);
  struct Entry {
    unsigned tag, type;
    std::uint32_t count, value;
  };
  // Types: 3 SHORT, 4 LONG. A value of one SHORT sits in the entry itself.
  std::vector<Entry> entries = {
      {256, 4, 1, width},
      {257, 4, 1, height},
      {258, 3, static_cast<std::uint32_t>(bands), bands > 2 ? bitsAt : 0},
      {259, 3, 1, 8},
      {262, 3, 1, rgb ? 2u : 1u},
      {273, 4, strips, strips > 1 ? offsetsAt : stripAt},
      {274, 3, 1, static_cast<std::uint32_t>(orientation)},
      {277, 3, 1, static_cast<std::uint32_t>(bands)},
      {278, 4, 1, rowsPerStrip},
      {279, 4, strips, strips > 1 ? countsAt : static_cast<std::uint32_t>(packedSize)},
      {284, 3, 1, 1},
      {338, 3, static_cast<std::uint32_t>(extras), extras > 2 ? extrasAt : 0},
      {339, 3, static_cast<std::uint32_t>(bands), bands > 2 ? formatsAt : 0}};
  if (extras == 0) entries.erase(entries.begin() + 11);
  auto inlineShorts = [&](Entry& e, std::uint32_t v) {
    if (e.type == 3 && e.count <= 2) e.value = v | (e.count == 2 ? v << 16 : 0);
  };
  for (Entry& e : entries) {
    if (e.tag == 258) inlineShorts(e, static_cast<std::uint32_t>(bits));
    if (e.tag == 339) inlineShorts(e, static_cast<std::uint32_t>(sampleFormat));
    if (e.tag == 338) inlineShorts(e, rgb ? 2u : 0u);
  }
  if (out.size() % 2) out += '\0';
  const auto directoryAt = static_cast<std::uint32_t>(out.size());
  le16(out, static_cast<unsigned>(entries.size()));
  for (const Entry& e : entries) {
    le16(out, e.tag);
    le16(out, e.type);
    le32(out, e.count);
    if (e.type == 3 && e.count == 1) {
      le16(out, e.value);
      le16(out, 0);
    } else {
      le32(out, e.value);
    }
  }
  le32(out, 0);
  for (int i = 0; i < 4; ++i)
    out[4 + static_cast<std::size_t>(i)] = static_cast<char>(directoryAt >> (8 * i) & 0xFF);
  return out;
}

// An 8-bit PNG of zeros (channels 1 grey, 3 RGB, 4 RGBA), every row unfiltered.
inline std::string ZeroPng(std::uint32_t width, std::uint32_t height, int channels) {
  using namespace detail;
  const std::string stream =
      ZeroZlib(std::uint64_t{height} * (1 + std::uint64_t{width} * static_cast<std::uint64_t>(channels)));
  std::string png("\x89PNG\r\n\x1A\n", 8);
  auto chunk = [&](const char* type, const std::string& data) {
    Put32(png, static_cast<std::uint32_t>(data.size()));
    const std::string typed = std::string(type, 4) + data;
    png += typed;
    Put32(png, static_cast<std::uint32_t>(
                   crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()))));
  };
  std::string header;
  Put32(header, width);
  Put32(header, height);
  header += '\x08';
  header += static_cast<char>(channels == 1 ? 0 : channels == 3 ? 2 : 6);
  header += std::string(3, '\0');
  chunk("IHDR", header);
  for (std::size_t at = 0; at < stream.size(); at += 1 << 20) chunk("IDAT", stream.substr(at, 1 << 20));
  chunk("IEND", "");
  return png;
}

}  // namespace hostile
