/*
 * Draws a numbered test picture as a JPEG, with everything about it derived from the index, so the
 * same index gives the same shape, colours and digits each time. EncodeSamplePicture asks
 * SampleShapeFor, SampleBackground and SampleInk for the look, paints background and block digits
 * into a raw pixel buffer, and hands that to Compress, which runs libjpeg. No state is kept
 * between calls.
 */
#include "tools/picture-mirror/SamplePicture.h"

#include <jpeglib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace mirror {
namespace {

// Landscape, portrait, wide, square, in colour and grey, small and large enough to be scaled down.
constexpr std::array<SampleShape, 8> kShapes{{
    {640, 480, false},
    {480, 640, false},
    {960, 360, false},
    {512, 512, false},
    {800, 600, true},
    {1600, 900, false},
    {400, 600, true},
    {300, 300, false},
}};

// A 3x5 block font for the ten digits, one row per string, '#' for a filled cell.
constexpr std::array<std::array<const char*, 5>, 10> kDigits{{
    {"###", "#.#", "#.#", "#.#", "###"},
    {".#.", "##.", ".#.", ".#.", "###"},
    {"###", "..#", "###", "#..", "###"},
    {"###", "..#", "###", "..#", "###"},
    {"#.#", "#.#", "###", "..#", "..#"},
    {"###", "#..", "###", "..#", "###"},
    {"###", "#..", "###", "#.#", "###"},
    {"###", "..#", "..#", "..#", "..#"},
    {"###", "#.#", "###", "#.#", "###"},
    {"###", "#.#", "###", "..#", "###"},
}};

// Expects a hue that is not negative, which SampleBackground ensures. The wheel has six sectors of
// 60 degrees; c is the strongest channel, x the middle one, and m lifts all three to the wanted
// value. Hue 137.508 with 0.65 and 0.85 lies in sector 2 and gives {76, 217, 117}.
Rgb FromHsv(double hue, double saturation, double value) {
  const double c = value * saturation;
  const double h = std::fmod(hue, 360.0) / 60.0;
  const double x = c * (1.0 - std::fabs(std::fmod(h, 2.0) - 1.0));
  double r = 0, g = 0, b = 0;
  switch (static_cast<int>(h)) {
    case 0:
      r = c, g = x;
      break;
    case 1:
      r = x, g = c;
      break;
    case 2:
      g = c, b = x;
      break;
    case 3:
      g = x, b = c;
      break;
    case 4:
      r = x, b = c;
      break;
    default:
      r = c, b = x;
      break;
  }
  const double m = value - c;
  auto to8 = [m](double v) { return static_cast<unsigned char>(std::lround((v + m) * 255.0)); };
  return {to8(r), to8(g), to8(b)};
}

struct ErrorJump {
  // Must stay the first member: OnJpegError gets a pointer to it and casts that back to the whole
  // ErrorJump.
  jpeg_error_mgr base;
  std::jmp_buf jump;
};

// libjpeg requires that error_exit never returns, and its default handler ends the process;
// jumping back into Compress turns the failure into a return value.
void OnJpegError(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<ErrorJump*>(cinfo->err)->jump, 1); }

// Only plain C objects live in this frame, so the longjmp of a libjpeg failure skips no destructor.
// Returns the malloc'ed encoding in *out (the caller frees it), or false.
bool Compress(const unsigned char* pixels, int width, int height, int components, unsigned char** out,
              unsigned long* outSize) {
  jpeg_compress_struct cinfo;
  ErrorJump error;
  cinfo.err = jpeg_std_error(&error.base);
  error.base.error_exit = OnJpegError;
  *out = nullptr;
  *outSize = 0;
  // Armed before jpeg_create_compress, since any libjpeg call from there on may jump here.
  if (setjmp(error.jump)) {
    jpeg_destroy_compress(&cinfo);
    std::free(*out);
    *out = nullptr;
    return false;
  }
  jpeg_create_compress(&cinfo);
  // Given a null pointer and size 0, libjpeg allocates the buffer itself and enlarges it as
  // needed.
  jpeg_mem_dest(&cinfo, out, outSize);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = components;
  cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  // The defaults depend on in_color_space, so that is set before; they also reset the quality, so
  // jpeg_set_quality has to follow.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 88, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  const int stride = width * components;
  // jpeg_write_scanlines advances next_scanline, which is why the loop has no step of its own.
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(pixels + static_cast<std::size_t>(cinfo.next_scanline) * stride);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

}  // namespace

SampleShape SampleShapeFor(int index) {
  // Indices count from 1: 1 gives slot 0, 8 gives 7, 9 starts over at 0. The remainder of a
  // negative number is negative in C++, so 8 is added: index 0 gives -1 and then slot 7.
  const int slot = ((index - 1) % 8 + 8) % 8;
  return kShapes[static_cast<std::size_t>(slot)];
}

Rgb SampleBackground(int index) {
  if (SampleShapeFor(index).grey) {
    // Stays within 40 to 215, clear of pure black and white. Index 5 gives 265 % 176 = 89 and so
    // level 129.
    const auto level = static_cast<unsigned char>(40 + (static_cast<unsigned>(index) * 53u) % 176u);
    return {level, level, level};
  }
  // The golden angle keeps neighbouring indices far apart on the colour wheel.
  const double hue = std::fmod(static_cast<double>(index) * 137.508, 360.0);
  // fmod keeps the sign of its first argument, so a negative index needs the extra turn.
  return FromHsv(hue < 0 ? hue + 360.0 : hue, 0.65, 0.85);
}

Rgb SampleInk(int index) {
  const Rgb bg = SampleBackground(index);
  // Weighted as the eye sees brightness, green most. Index 1 has {76, 217, 117}, about 163, and
  // gets black ink; grey level 129 gets white.
  const double luma = 0.299 * bg.r + 0.587 * bg.g + 0.114 * bg.b;
  return luma < 140.0 ? Rgb{255, 255, 255} : Rgb{0, 0, 0};
}

std::string EncodeSamplePicture(int index) {
  const SampleShape shape = SampleShapeFor(index);
  const int components = shape.grey ? 1 : 3;
  const Rgb bg = SampleBackground(index);
  const Rgb ink = SampleInk(index);
  const std::size_t stride = static_cast<std::size_t>(shape.width) * components;
  std::vector<unsigned char> pixels(stride * static_cast<std::size_t>(shape.height));

  auto paint = [&](int x, int y, const Rgb& c) {
    unsigned char* p =
        pixels.data() + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) * components;
    // One channel is enough here: in a grey picture background and ink both have equal r, g and b.
    if (components == 1) {
      p[0] = c.r;
    } else {
      p[0] = c.r, p[1] = c.g, p[2] = c.b;
    }
  };
  for (int y = 0; y < shape.height; ++y)
    for (int x = 0; x < shape.width; ++x) paint(x, y, bg);

  // The digits fill 70% of the width or of the height, whichever is the tighter.
  const std::string text = std::to_string(index);
  // Each digit takes 3 columns and a gap, less the gap after the last: two digits need 7.
  const int columns = static_cast<int>(text.size()) * 4 - 1;
  // Index 17 is 640 by 480 with 7 columns: 4480 / 70 = 64 by width, 3360 / 50 = 67 by height, so
  // cell is 64, left 96 and top 80.
  const int cell = std::max(1, std::min(shape.width * 7 / (10 * columns), shape.height * 7 / 50));
  const int left = (shape.width - columns * cell) / 2;
  const int top = (shape.height - 5 * cell) / 2;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') continue;  // the minus sign of an odd index stays blank
    const auto& glyph = kDigits[static_cast<std::size_t>(text[i] - '0')];
    for (int row = 0; row < 5; ++row)
      for (int col = 0; col < 3; ++col) {
        if (glyph[static_cast<std::size_t>(row)][col] != '#') continue;
        const int x0 = left + (static_cast<int>(i) * 4 + col) * cell;
        const int y0 = top + row * cell;
        for (int y = y0; y < y0 + cell; ++y)
          for (int x = x0; x < x0 + cell; ++x)
            if (x >= 0 && y >= 0 && x < shape.width && y < shape.height) paint(x, y, ink);
      }
  }

  unsigned char* out = nullptr;
  unsigned long size = 0;
  if (!Compress(pixels.data(), shape.width, shape.height, components, &out, &size))
    throw std::runtime_error("picture-mirror: JPEG encoding failed");
  // The size is passed because JPEG data contains zero bytes, at which a plain C string would end.
  std::string jpeg(reinterpret_cast<const char*>(out), size);
  std::free(out);
  return jpeg;
}

}  // namespace mirror
