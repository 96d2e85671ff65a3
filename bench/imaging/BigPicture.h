#pragma once
// A large colour JPEG made at bench time, so no big file is committed: smooth gradients with a
// fine texture on top, so the entropy coder has about as much to do as with a photograph.
#include <cstdint>
#include <stdexcept>
#include <string>

#include "tests/support/TestPictures.h"

inline void WriteBenchJpeg(const std::string& path, int width, int height, int quality = 90) {
  std::uint32_t noise = 2463534242u;
  auto texture = [&](int x, int y) {
    noise ^= noise << 13, noise ^= noise >> 17, noise ^= noise << 5;
    const int n = static_cast<int>(noise & 15) - 8;
    auto clamp = [](int v) { return static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v); };
    return TestRgb{clamp(x * 255 / width + n), clamp(y * 255 / height + n),
                   clamp(((x / 64 + y / 64) & 1) * 120 + 60 + n)};
  };
  if (!WriteTestJpeg(path, width, height, texture, quality)) throw std::runtime_error("cannot write " + path);
}
