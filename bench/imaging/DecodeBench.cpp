// Decoding a 24-megapixel colour JPEG with the pane's reader against djpeg on the same file, in
// the same run. Printed, never asserted.
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "bench/imaging/BigPicture.h"
#include "platform/imaging/JpegFile.h"

extern char** environ;

namespace {
using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double RunDjpeg(const std::string& path) {
  const char* argv[] = {"djpeg", "-outfile", "/dev/null", path.c_str(), nullptr};
  const auto start = Clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, "djpeg", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return Ms(Clock::now() - start);
}
}  // namespace

int main(int argc, char** argv) {
  const std::string path = argc > 1 ? argv[1] : "bench-24mp.jpg";
  constexpr int kRuns = 5;
  WriteBenchJpeg(path, 6000, 4000);
  double ours = 1e9, theirs = 1e9;
  for (int i = 0; i < kRuns; ++i) {
    CDib picture;
    const auto start = Clock::now();
    const auto result = platform::ReadJPEGFile(path.c_str(), picture);
    const double ms = Ms(Clock::now() - start);
    if (result != platform::JpegResult::ok) {
      std::printf("ReadJPEGFile failed on %s\n", path.c_str());
      return 1;
    }
    ours = std::min(ours, ms);
    const double d = RunDjpeg(path);
    if (d < 0) {
      std::printf("djpeg is not available (Debian: libjpeg-turbo-progs)\n");
      return 1;
    }
    theirs = std::min(theirs, d);
  }
  std::printf("decode 6000x4000 colour JPEG, best of %d:\n", kRuns);
  std::printf("  ReadJPEGFile (pane load) %8.1f ms\n", ours);
  std::printf("  djpeg to /dev/null       %8.1f ms (process start and PPM output included)\n", theirs);
  std::printf("  ratio ours / djpeg       %8.2f\n", ours / theirs);
  // djpeg streams rows through a small buffer; the pane keeps the whole picture, so its load
  // also pays for the first touch of every page of the bitmap. Shown apart to explain the gap.
  double touch = 1e9;
  for (int i = 0; i < kRuns; ++i) {
    CDib bitmap;
    const auto start = Clock::now();
    if (!bitmap.Create(6000, 4000, 24)) break;
    for (int y = 0; y < bitmap.GetHeight(); ++y) std::memset(bitmap.GetRow(y), 0x80, bitmap.GetStride());
    touch = std::min(touch, Ms(Clock::now() - start));
  }
  std::printf("  of which first touch of the 72 MB bitmap about %.1f ms\n", touch);
  return 0;
}
