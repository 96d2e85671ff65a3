/*
 * Sizes, allocates and reads the single block of memory behind a bitmap. Create gets its byte
 * count from ImageBytes, which builds on RowBytes, and then keeps the held block or replaces it. A
 * null block is what marks a bitmap empty, so Free clears the geometry along with it.
 */
#include "platform/imaging/Dib.h"

#include <cstdint>
#include <limits>
#include <utility>

#include "platform/imaging/LargeBlock.h"

std::size_t CDib::RowBytes(int width, int bitCount) {
  if (width <= 0 || (bitCount != 8 && bitCount != 24)) return 0;
  const std::uint64_t bytes = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(bitCount / 8);
  // Rounds up to a multiple of four: 5 pixels at 24 bits are 15 bytes, and (15 + 3) & ~3 gives 16.
  return static_cast<std::size_t>((bytes + 3) & ~std::uint64_t{3});
}

std::size_t CDib::ImageBytes(int width, int bitCount, int height) {
  const std::size_t row = RowBytes(width, bitCount);
  // The maximum exceeds Create's ceiling, so an unusable size is refused by the same test as a
  // huge one.
  if (row == 0 || height <= 0) return std::numeric_limits<std::size_t>::max();
  // Dividing first detects a product that would wrap round to a small, acceptable-looking size.
  if (row > std::numeric_limits<std::size_t>::max() / static_cast<std::size_t>(height)) {
    return std::numeric_limits<std::size_t>::max();
  }
  return row * static_cast<std::size_t>(height);
}

void platform::FreeBits::operator()(BYTE* bits) const noexcept { platform::FreeLarge(bits, bytes); }

BOOL CDib::Create(int width, int height, int bitCount) noexcept {
  const std::size_t bytes = ImageBytes(width, bitCount, height);
  if (bytes > platform::kMaxPictureBytes) {
    Free();
    return FALSE;
  }
  if (!m_bits || !platform::KeepsFor(m_capacity, bytes)) {
    Free();
    // Uninitialised on purpose: the decoder writes every row, and untouched pages cost nothing.
    m_bits.reset(static_cast<BYTE*>(platform::AllocateLarge(bytes)));
    if (!m_bits) return FALSE;
    // The deleter needs the allocated size; a reused block keeps it, even under a smaller picture.
    m_bits.get_deleter().bytes = bytes;
    m_capacity = bytes;
  }
  m_width = width;
  m_height = height;
  m_bitCount = bitCount;
  m_stride = RowBytes(width, bitCount);
  if (bitCount == 8) SetGreyColorTable();
  return TRUE;
}

void CDib::Free() noexcept {
  m_bits.reset();
  m_width = m_height = m_bitCount = 0;
  m_stride = 0;
  m_capacity = 0;
}

void CDib::Swap(CDib& other) noexcept {
  // Swaps the deleters too, so each block's size travels with it.
  std::swap(m_bits, other.m_bits);
  std::swap(m_width, other.m_width);
  std::swap(m_height, other.m_height);
  std::swap(m_bitCount, other.m_bitCount);
  std::swap(m_stride, other.m_stride);
  std::swap(m_capacity, other.m_capacity);
  std::swap(m_colorTable, other.m_colorTable);
}

void CDib::SetGreyColorTable() {
  for (int i = 0; i < 256; ++i) {
    const BYTE v = static_cast<BYTE>(i);
    m_colorTable[static_cast<std::size_t>(i)] = RGB(v, v, v);
  }
}

COLORREF CDib::GetPixel(int x, int y) const {
  // Outside the bitmap the result is 0, indistinguishable from black.
  if (IsEmpty() || x < 0 || y < 0 || x >= m_width || y >= m_height) return 0;
  const BYTE* row = GetRow(y);
  if (m_bitCount == 8) return m_colorTable[row[x]];
  const BYTE* p = row + static_cast<std::size_t>(x) * 3;
  return RGB(p[0], p[1], p[2]);
}
