#pragma once
// Which of the picture mirror's sample pictures fills a screenshot of the show.

#include <cstdlib>

#include "tests/e2e/Desktop.h"
#include "tools/picture-mirror/SamplePicture.h"

namespace e2e {

// The index among the first `candidates` sample pictures whose background colour covers the most
// of a sparse grid of the screen below the menu bar, or 0 when none covers a tenth of it (the
// empty black pane before the first picture).
inline int ShownPicture(const Screenshot& shot, int candidates = 8) {
  int best = 0;
  int bestCount = 0;
  int samples = 0;
  for (int k = 1; k <= candidates; ++k) {
    const mirror::Rgb bg = mirror::SampleBackground(k);
    int count = 0;
    samples = 0;
    for (int y = 40; y < shot.height; y += 16) {
      for (int x = 0; x < shot.width; x += 16) {
        ++samples;
        const Rgb p = shot.At(x, y);
        if (std::abs(p.r - bg.r) <= 20 && std::abs(p.g - bg.g) <= 20 && std::abs(p.b - bg.b) <= 20) ++count;
      }
    }
    if (count > bestCount) {
      bestCount = count;
      best = k;
    }
  }
  return bestCount * 10 >= samples ? best : 0;
}

}  // namespace e2e
