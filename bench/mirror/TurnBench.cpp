// The mirror's lossless turn of a 24-megapixel 4:4:4 JPEG on its side (EXIF orientation 6, a
// quarter turn), read in bands as the mirror reads it (tools/picture-mirror/LosslessTurn.h),
// against the same turn in one pass (every coefficient held) and against `jpegtran -perfect
// -rotate 90` on the same file (Debian: libjpeg-turbo-progs; a whole process, its file read and
// its result written to /dev/null). Memory: what each turn holds at its peak beyond what the
// process held before it (each in a process of its own), and jpegtran's whole peak. Time: rounds
// interleaved, median, p90 and minimum.
//
// Rounds: the first argument (11 unless told). Prints; asserts nothing.

#include <fcntl.h>
#include <sys/wait.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchStats.h"
#include "bench/mirror/PhotoJpeg.h"
#include "tools/picture-mirror/LosslessTurn.h"

using bench::Clock;

namespace {

constexpr int kWidth = 6000, kHeight = 4000, kOrientation = 6;

const mirror::TurnBands kOnePass{std::uint64_t{1} << 40, 1};

// What one turn holds at its peak beyond the process before it, in a child process (its peak
// reset first): KiB, or -1.
long HeldKiB(const std::string& jpeg, const mirror::TurnBands& bands) {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::ofstream("/proc/self/clear_refs") << "5";  // VmHWM from here
    const long before = bench::StatusKiB(::getpid(), "VmRSS:");
    const auto turned = mirror::TurnLosslessly(jpeg, kOrientation, {}, bands);
    long held = turned ? bench::StatusKiB(::getpid(), "VmHWM:") - before : -1;
    const bool written = ::write(fds[1], &held, sizeof held) == static_cast<ssize_t>(sizeof held);
    ::_exit(written ? 0 : 1);
  }
  ::close(fds[1]);
  long held = -1;
  if (pid < 0 || ::read(fds[0], &held, sizeof held) != static_cast<ssize_t>(sizeof held)) held = -1;
  ::close(fds[0]);
  if (pid > 0) ::waitpid(pid, nullptr, 0);
  return held;
}

double TurnMs(const std::string& jpeg, const mirror::TurnBands& bands) {
  const auto start = Clock::now();
  const auto turned = mirror::TurnLosslessly(jpeg, kOrientation, {}, bands);
  return turned ? bench::Ms(Clock::now() - start) : -1;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 11;
  bench::PinToQuietProcessors(1);
  const std::string jpeg = bench::PhotoJpeg(kWidth, kHeight, TJSAMP_444, 90, 0);
  char folder[] = "/tmp/bench-turn-XXXXXX";
  if (!::mkdtemp(folder)) return 1;
  const std::string path = std::string(folder) + "/photo.jpg";
  std::ofstream(path, std::ios::binary) << jpeg;

  int passes = 1;
  const auto banded = mirror::TurnLosslessly(jpeg, kOrientation, [&] { return ++passes < 0; });
  const auto once = mirror::TurnLosslessly(jpeg, kOrientation, {}, kOnePass);
  std::printf(
      "%d x %d 4:4:4, %.1f MB, orientation %d: %d passes of at most %llu MiB; the same bytes as one pass: "
      "%s\n",
      kWidth, kHeight, double(jpeg.size()) / 1e6, kOrientation, passes,
      static_cast<unsigned long long>(mirror::TurnBands{}.bytes >> 20),
      banded && once && *banded == *once ? "yes" : "NO");

  const std::vector<std::string> jpegtran = {"jpegtran", "-perfect", "-rotate",   "90", "-copy",
                                             "none",     "-outfile", "/dev/null", path};
  const bench::ChildResult tool = bench::RunChild(jpegtran);
  if (!tool.ok) std::printf("jpegtran is not available or fails (Debian: libjpeg-turbo-progs)\n");
  std::printf("memory at the peak (MiB):\n");
  const long bandedKiB = HeldKiB(jpeg, {}), onceKiB = HeldKiB(jpeg, kOnePass);
  std::printf("  %-48s %8.1f\n  %-48s %8.1f  (ratio %.2f)\n", "banded, held beyond the process before",
              bandedKiB / 1024.0, "one pass, held beyond the process before", onceKiB / 1024.0,
              double(bandedKiB) / double(onceKiB));
  if (tool.ok) std::printf("  %-48s %8.1f\n", "jpegtran, its whole process", tool.maxRssKiB / 1024.0);

  bench::Runs bandedMs, onceMs, toolMs;
  for (int r = 0; r < rounds; ++r) {
    bandedMs.Add(TurnMs(jpeg, {}));
    onceMs.Add(TurnMs(jpeg, kOnePass));
    if (tool.ok) toolMs.Add(bench::RunChild(jpegtran).ms);
  }
  std::printf("time of the turn, %d rounds:\n", rounds);
  bench::PrintRuns("one pass", onceMs);
  if (tool.ok) bench::PrintRuns("jpegtran -perfect -rotate 90 (a process)", toolMs);
  bench::PrintRatio("banded, against one pass", bandedMs, onceMs);
  if (tool.ok) bench::PrintRatio("banded, against jpegtran", bandedMs, toolMs);
  std::filesystem::remove_all(folder);
  return 0;
}
