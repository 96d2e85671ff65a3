// The pane's JPEG load against djpeg on the same file, in the same run, interleaved:
//   bench_imaging_decode [picture.jpg ...]
// decodes a 24-megapixel colour JPEG that it makes itself, then each file given. Two loads are
// timed: into a bitmap of its own (allocated and first touched on every load) and into the memory
// of the picture before (the pane's step once picture sizes have settled). The floor is
// `djpeg -outfile /dev/null`, a whole process that decodes and throws the rows away. Printed,
// never asserted.
#include <cstdio>
#include <string>
#include <vector>

#include "bench/BenchStats.h"
#include "bench/imaging/BigPicture.h"
#include "platform/imaging/JpegFile.h"

namespace {
constexpr int kRuns = 7;

bool BenchOne(const std::string& path) {
  bench::Runs fresh, reused, djpeg;
  CDib spare;
  if (platform::DecodeJPEGFile(path.c_str(), spare) != platform::JpegResult::ok) {
    std::printf("%s: the pane cannot load it\n", path.c_str());
    return false;
  }
  for (int i = 0; i < kRuns; ++i) {
    {
      CDib picture;
      const auto start = bench::Clock::now();
      platform::ReadJPEGFile(path.c_str(), picture);
      fresh.Add(bench::Ms(bench::Clock::now() - start));
    }
    const auto start = bench::Clock::now();
    platform::DecodeJPEGFile(path.c_str(), spare);
    reused.Add(bench::Ms(bench::Clock::now() - start));
    const bench::ChildResult d = bench::RunChild({"djpeg", "-outfile", "/dev/null", path});
    if (!d.ok) {
      std::printf("djpeg is not available or cannot decode %s (Debian: libjpeg-turbo-progs)\n", path.c_str());
      return false;
    }
    djpeg.Add(d.ms);
  }
  std::printf("decode %s (%dx%d, %d bits), %d interleaved runs:\n", path.c_str(), spare.GetWidth(),
              spare.GetHeight(), spare.GetBitCount(), kRuns);
  std::printf("  %-44s median %9.2f ms  min %9.2f ms\n", "floor: djpeg -outfile /dev/null", djpeg.Median(),
              djpeg.Min());
  bench::PrintRatio("load into a new bitmap / djpeg", fresh, djpeg);
  bench::PrintRatio("load into the previous picture's memory / djpeg", reused, djpeg);
  return true;
}
}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const std::string own = "bench-decode-24mp.jpg";
  WriteBenchJpeg(own, 6000, 4000);
  bool ok = BenchOne(own);
  std::remove(own.c_str());
  for (int i = 1; i < argc; ++i) ok = BenchOne(argv[i]) && ok;
  return ok ? 0 : 1;
}
