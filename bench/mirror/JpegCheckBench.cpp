// The mirror's strict check of a JPEG it would serve as it is (tools/picture-mirror/JpegCheck.h):
// every coefficient entropy-decoded, at an eighth of the size, against a full decode of the same
// file by TurboJPEG (what the program's own decoder does with it), for a 24-megapixel camera
// picture, baseline and progressive, both with 2x2 chroma subsampling as cameras write them; and
// the time to tell an embedded colour profile from sRGB.
//
// Rounds: the first argument (7 unless told). Prints median, p90 and minimum; asserts nothing.

#include <lcms2.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/BenchStats.h"
#include "bench/mirror/PhotoJpeg.h"
#include "tools/picture-mirror/JpegCheck.h"

using bench::Clock;

namespace {

std::string Photo(int width, int height, bool progressive) {
  return bench::PhotoJpeg(width, height, TJSAMP_420, 92, progressive ? TJFLAG_PROGRESSIVE : 0);
}

double FullDecode(const std::string& jpeg, std::vector<unsigned char>* pixels) {
  tjhandle handle = tjInitDecompress();
  int width = 0, height = 0, subsampling = 0, colourspace = 0;
  const auto* data = reinterpret_cast<const unsigned char*>(jpeg.data());
  tjDecompressHeader3(handle, data, jpeg.size(), &width, &height, &subsampling, &colourspace);
  pixels->resize(std::size_t(width) * height * 3);
  const auto start = Clock::now();
  const int rc = tjDecompress2(handle, data, jpeg.size(), pixels->data(), width, 0, height, TJPF_RGB, 0);
  const double ms = bench::Ms(Clock::now() - start);
  tjDestroy(handle);
  return rc == 0 ? ms : -1;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  std::printf("strict check of a 24-megapixel JPEG (6000 x 4000), %d rounds\n", rounds);
  std::vector<unsigned char> pixels;
  for (bool progressive : {false, true}) {
    const std::string jpeg = Photo(6000, 4000, progressive);
    std::printf(" %s, %.1f MB\n", progressive ? "progressive" : "baseline", double(jpeg.size()) / 1e6);
    bench::Runs check, full;
    for (int i = 0; i < rounds; ++i) {
      std::string why;
      const auto start = Clock::now();
      const mirror::JpegVerdict verdict = mirror::CheckJpeg(jpeg, &why);
      check.Add(bench::Ms(Clock::now() - start));
      if (verdict != mirror::JpegVerdict::Clean) std::printf("  unexpected verdict: %s\n", why.c_str());
      full.Add(FullDecode(jpeg, &pixels));
    }
    bench::PrintRuns("full decode by TurboJPEG (the floor)", full);
    bench::PrintRatio("strict check at an eighth", check, full);
  }
  // Telling an embedded profile from sRGB, once a JPEG carries one.
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(srgb, nullptr, &size);
  std::vector<unsigned char> profile(size);
  cmsSaveProfileToMem(srgb, profile.data(), &size);
  cmsCloseProfile(srgb);
  bench::Runs judge;
  for (int i = 0; i < rounds; ++i) {
    const auto start = Clock::now();
    if (mirror::NeedsSrgbConversion(profile.data(), size)) std::printf("  sRGB judged another space\n");
    judge.Add(bench::Ms(Clock::now() - start));
  }
  bench::PrintRuns("is this profile sRGB? (lcms's own sRGB)", judge);
  return 0;
}
