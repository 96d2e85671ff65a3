#pragma once
// A photograph's worth of detail for the mirror's JPEG benchmarks: smooth colour over the picture
// and fine noise on it, encoded by TurboJPEG with the sampling (TJSAMP_*), quality and flags given.
#include <turbojpeg.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace bench {

inline std::string PhotoJpeg(int width, int height, int sampling, int quality, int flags) {
  std::vector<unsigned char> pixels(std::size_t(width) * height * 3);
  std::uint32_t seed = 12345;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      unsigned char* p = &pixels[(std::size_t(y) * width + x) * 3];
      seed = seed * 1664525u + 1013904223u;
      const int noise = int(seed >> 28) - 8;
      p[0] = static_cast<unsigned char>(std::clamp(x * 255 / width + noise, 0, 255));
      p[1] = static_cast<unsigned char>(std::clamp(y * 255 / height + noise, 0, 255));
      p[2] = static_cast<unsigned char>(std::clamp((x + y) * 255 / (width + height) - noise, 0, 255));
    }
  tjhandle handle = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  tjCompress2(handle, pixels.data(), width, 0, height, TJPF_RGB, &out, &size, sampling, quality, flags);
  std::string jpeg(reinterpret_cast<const char*>(out), size);
  tjFree(out);
  tjDestroy(handle);
  return jpeg;
}

}  // namespace bench
