#pragma once
// The imaging kit's device-independent bitmap: the one form in which a decoded picture is held.
//
// Layout: rows top-down, each row padded to a multiple of four bytes as a DIB's rows are. A
// 24-bit row holds R, G, B per pixel in that order (libjpeg's own output order, so a decoded
// scanline is stored without shuffling); an 8-bit row holds indices into a 256-entry colour table
// (a grey ramp for grey pictures, the halftone palette for a display copy).

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "facts/PictureLimits.h"
#include "platform/win/Types.h"

namespace platform {
// The most a decoded picture may take in memory, bitmap rows and libjpeg's own buffers each
// (facts/PictureLimits.h: the picture mirror serves within the same ceiling).
inline constexpr std::size_t kMaxPictureBytes = facts::kMaxPictureBytes;

// The most one picture holds at once from its file to the screen: the bitmap's memory, the
// decoder's coefficients and the JPEG streams the pane keeps (the shown picture's and the one
// being read), together; a picture that would need more cannot be loaded. Half the ceiling again
// leaves a picture at the ceiling room for its decoder or its stream, and keeps the worst load
// within a desktop's memory and the fuzzer's 2 GiB limit; the very largest progressive pictures
// the ceiling admits go over it (a 16000 x 16000 grey one needs 768 MiB of bitmap and coefficients
// alone) and cannot be loaded. Besides it the pane holds only its column table; what is on
// screen is the window's own.
inline constexpr std::size_t kMaxPictureCost = kMaxPictureBytes + kMaxPictureBytes / 2;

// A picture over the ceiling is one that cannot be loaded, like an undecodable file: the load
// fails and the previous picture stays. Only memory that the system refuses empties the pane.

// The most scans a JPEG may have. libjpeg-turbo's own guard against the progressive format's
// known exploit (tjbench -limitscans, TurboJPEG's scan limit, used by its fuzzers) refuses more
// than 500; its encoders write 10 for a colour picture and 6 for a grey one (cjpeg -progressive),
// and no encoder in use comes within an order of magnitude of the limit.
inline constexpr int kMaxJpegScans = 500;

// The most work one decode may do before the output pass, counted per scan as the coefficient
// blocks that the scan covers times (the coefficients of its band + kJpegBlockOverhead, the fixed
// cost of visiting a block even in a run of empty ones: measured, a block costs about 14 ns in a
// one-coefficient scan and 75 ns in a whole-band refinement). A scan limit alone does not bound
// the time: 500 near-empty scans over the largest picture the ceiling admits would take about
// half a minute. The bound is four full passes (band 0..63) over the most blocks whose
// coefficients libjpeg may keep under the ceiling (128 bytes each). In these units cjpeg's
// progressive script costs 3.2 passes for a 4:2:0 colour picture and 3.6 for a grey one, a
// baseline picture 1, so cjpeg's pictures pass up to the largest size the ceiling admits (the
// very largest progressive grey one with a tenth to spare), while no file holds the program for
// more than about twice as long as the largest plain picture's decode.
inline constexpr std::uint64_t kJpegBlockOverhead = 16;
inline constexpr std::uint64_t kMaxJpegDecodeWork = 4 * (64 + kJpegBlockOverhead) * (kMaxPictureBytes / 128);

// What one coefficient of an arithmetic-coded scan counts in those units. Huffman decoding takes a
// coefficient's bits with one table look-up; the arithmetic decoder makes a chain of binary
// decisions for it instead: zero or not, the sign, about two for each bit of its magnitude, the
// end of the band. With 8-bit samples a coefficient has at most 11 bits, fewer by the scan's
// approximation shift, so a first (or sequential) scan's coefficient takes up to
// 2 * (kJpegArithmeticTopBits - Al) + 3 decisions, a sequential one 25, and a refinement's about
// 3. Each decision counts kJpegArithmeticDecisionCost. Measured on noise at full quality, the
// worst case, a sequential arithmetic decode costs some 12 microseconds a block, 15 times a
// Huffman one; at the 1.2 to 1.3 ns a unit that the bound's other worst files cost, that is 150
// units a coefficient, 6 a decision. So the largest arithmetic pictures the bound admits (some 9
// megapixels grey, 6 in 4:2:0 colour, sequential or progressive) load in 1.5 to 1.9 times the
// largest plain picture's time, as those files do (bench_imaging_hostile). No web browser shows
// arithmetic-coded JPEGs, so no picture server has larger ones to send.
inline constexpr int kJpegArithmeticTopBits = 11;
inline constexpr std::uint64_t kJpegArithmeticRefinementDecisions = 3;
inline constexpr std::uint64_t kJpegArithmeticDecisionCost = 6;
// Gives a bitmap's memory back (platform/imaging/LargeBlock.h) by the size it was taken for.
struct FreeBits {
  std::size_t bytes = 0;
  void operator()(BYTE* bits) const noexcept;
};
}  // namespace platform

class CDib {
 public:
  CDib() = default;
  CDib(const CDib&) = delete;
  CDib& operator=(const CDib&) = delete;
  // A moved-from bitmap is empty and holds nothing.
  CDib(CDib&& other) noexcept { Swap(other); }
  CDib& operator=(CDib&& other) noexcept {
    CDib gone(std::move(other));
    Swap(gone);
    return *this;
  }
  void Swap(CDib& other) noexcept;

  // Bytes in one padded row; 0 for an unsupported depth.
  static std::size_t RowBytes(int width, int bitCount);
  // Bytes that a width x height bitmap of this depth needs; SIZE_MAX when it cannot be computed.
  static std::size_t ImageBytes(int width, int bitCount, int height);

  // Makes a width x height bitmap of 8 or 24 bits per pixel with uninitialised rows. The memory
  // it holds is reused for a picture that needs just as many bytes (a camera's pictures, upright or
  // turned), or that fits in it while it is under 2 MiB; otherwise it is let go and made anew for
  // this one (platform/imaging/LargeBlock.h: a new picture's memory costs little to touch first),
  // so a bitmap never holds more than its picture but for a small one's 2 MiB, and the two never
  // coexist. FALSE, leaving the bitmap empty, when the size is beyond kMaxPictureBytes or the
  // memory is not there. Never throws.
  BOOL Create(int width, int height, int bitCount) noexcept;
  void Free() noexcept;
  // Bytes held: what the current picture uses, or under 2 MiB, what a larger one did.
  std::size_t GetCapacity() const { return m_capacity; }

  bool IsEmpty() const { return !m_bits; }
  int GetWidth() const { return m_width; }
  int GetHeight() const { return m_height; }
  int GetBitCount() const { return m_bitCount; }
  std::size_t GetStride() const { return m_stride; }
  BYTE* GetRow(int y) { return m_bits.get() + static_cast<std::size_t>(y) * m_stride; }
  const BYTE* GetRow(int y) const { return m_bits.get() + static_cast<std::size_t>(y) * m_stride; }
  const BYTE* GetBits() const { return m_bits.get(); }

  // 8-bit bitmaps carry a colour table; 24-bit ones have none.
  bool HasColorTable() const { return m_bitCount == 8; }
  const std::array<COLORREF, 256>& GetColorTable() const { return m_colorTable; }
  void SetColorTable(const std::array<COLORREF, 256>& table) { m_colorTable = table; }
  void SetGreyColorTable();

  // The colour of one pixel, for tests and the dither.
  COLORREF GetPixel(int x, int y) const;

 private:
  std::unique_ptr<BYTE[], platform::FreeBits> m_bits;
  int m_width = 0;
  int m_height = 0;
  int m_bitCount = 0;
  std::size_t m_stride = 0;
  std::size_t m_capacity = 0;
  std::array<COLORREF, 256> m_colorTable{};
};
