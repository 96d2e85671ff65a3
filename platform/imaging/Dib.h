#pragma once
// The imaging kit's device-independent bitmap: the one form in which a decoded picture is held.
//
// Layout: rows top-down, each row padded to a multiple of four bytes as a DIB's rows are. A
// 24-bit row holds R, G, B per pixel in that order (libjpeg's own output order, so a decoded
// scanline is stored without shuffling); an 8-bit row holds indices into a 256-entry colour table
// (a grey ramp for grey pictures, the halftone palette for a display copy).

#include <array>
#include <cstddef>
#include <memory>

#include "platform/win/Types.h"

namespace platform {
// The most a decoded picture may take in memory, bitmap rows and libjpeg's own buffers each.
// 512 MiB holds a 170-megapixel colour picture, far beyond any photograph the show fetches, yet
// a hostile header (up to 65500 x 65500 x 3, some 12 GiB) is turned away before anything is
// allocated, and two pictures at the ceiling (the old one stays until the new one is complete)
// still fit a desktop's memory and the fuzzer's 2 GiB limit.
inline constexpr std::size_t kMaxPictureBytes = std::size_t{512} << 20;
}  // namespace platform

class CDib {
 public:
  CDib() = default;
  CDib(const CDib&) = delete;
  CDib& operator=(const CDib&) = delete;
  CDib(CDib&&) noexcept = default;
  CDib& operator=(CDib&&) noexcept = default;

  // Bytes in one padded row; 0 for an unsupported depth.
  static std::size_t RowBytes(int width, int bitCount);
  // Bytes that a width x height bitmap of this depth needs; SIZE_MAX when it cannot be computed.
  static std::size_t ImageBytes(int width, int bitCount, int height);

  // Allocates uninitialised rows (8 or 24 bits per pixel). FALSE, leaving the bitmap empty, when
  // the size is beyond kMaxPictureBytes or the memory is not there. Never throws.
  BOOL Create(int width, int height, int bitCount) noexcept;
  void Free() noexcept;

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
  std::unique_ptr<BYTE[]> m_bits;
  int m_width = 0;
  int m_height = 0;
  int m_bitCount = 0;
  std::size_t m_stride = 0;
  std::array<COLORREF, 256> m_colorTable{};
};
