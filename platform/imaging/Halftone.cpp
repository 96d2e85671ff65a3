#include "platform/imaging/Halftone.h"

namespace platform {
namespace {
// The classic recursive 8 x 8 threshold pattern (values 0..63): neighbouring thresholds are far
// apart, so flat areas dither into an even texture instead of stripes.
constexpr BYTE kBayer[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},    {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},    {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},   {63, 31, 55, 23, 61, 29, 53, 21},
};

std::array<COLORREF, 256> MakePalette() {
  std::array<COLORREF, 256> table{};
  std::size_t i = 0;
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b)
        table[i++] = RGB(static_cast<BYTE>(r * 51), static_cast<BYTE>(g * 51), static_cast<BYTE>(b * 51));
  // Greys between the cube's levels: 40 evenly spread values that are not multiples of 51.
  for (int k = 0; i < table.size(); ++k) {
    const int v = 3 + k * 252 / 40;
    const BYTE g = static_cast<BYTE>(v % 51 == 0 ? v + 1 : v);
    table[i++] = RGB(g, g, g);
  }
  return table;
}

// One channel onto the cube's six levels: value * 5 / 255 rounded up when its remainder passes
// the pattern's threshold, so the average over a tile matches the value.
inline int Level(int value, int threshold255) {
  const int scaled = value * 5;
  const int base = scaled / 255;
  return base + ((scaled % 255) > threshold255 ? 1 : 0);
}
}  // namespace

const std::array<COLORREF, 256>& HalftonePalette() {
  static const std::array<COLORREF, 256> palette = MakePalette();
  return palette;
}

BOOL DitherToHalftone(const CDib& source, CDib& out) {
  if (source.IsEmpty() || source.GetBitCount() != 24) {
    out.Free();
    return FALSE;
  }
  // In out's own memory where the picture fits.
  if (!out.Create(source.GetWidth(), source.GetHeight(), 8)) return FALSE;
  out.SetColorTable(HalftonePalette());
  for (int y = 0; y < source.GetHeight(); ++y) {
    const BYTE* in = source.GetRow(y);
    BYTE* px = out.GetRow(y);
    const BYTE* pattern = kBayer[y & 7];
    for (int x = 0; x < source.GetWidth(); ++x, in += 3) {
      // Thresholds spread over 0..254 in the middle of each of the 64 steps.
      const int t = (pattern[x & 7] * 255 + 127) / 64;
      px[x] = static_cast<BYTE>(36 * Level(in[0], t) + 6 * Level(in[1], t) + Level(in[2], t));
    }
  }
  return TRUE;
}

}  // namespace platform
