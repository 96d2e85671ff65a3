// CopyFileA of the download file over the display file, as the worker makes it after each
// picture, against `cp --reflink=never` (coreutils) copying the same file in the same folder, in
// the same run, interleaved. Two figures: into a fresh name (the old display file removed
// beforehand, untimed), and over an existing display file, where freeing the old file's blocks
// is part of the cost for both. Printed, never asserted.
//
//   bench_files_copy [MiB] [folder]   (default: 200 MiB in $TMPDIR or /tmp)

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchStats.h"
#include "platform/win/Files.h"

namespace {
namespace fs = std::filesystem;
using bench::Clock;
using bench::Ms;

struct Figures {
  bench::Runs ours, cp;
};

void Print(const char* what, const Figures& f) {
  std::printf("%s\n", what);
  std::printf("  %-44s median %9.2f ms  min %9.2f ms\n", "floor: cp --reflink=never", f.cp.Median(),
              f.cp.Min());
  bench::PrintRatio("CopyFileA / cp", f.ours, f.cp);
}
}  // namespace

int main(int argc, char** argv) {
  const long mib = argc > 1 ? std::atol(argv[1]) : 200;
  const char* tmp = std::getenv("TMPDIR");
  std::string scratch = (fs::path(argc > 2 ? argv[2]
                                  : tmp    ? tmp
                                           : "/tmp") /
                         "lumastra-copy-bench-XXXXXX")
                            .string();
  if (mib <= 0 || !::mkdtemp(scratch.data())) return 1;
  ::setenv("XDG_CACHE_HOME", scratch.c_str(), 1);
  const fs::path temp = platform::DriveCDirectory() + "/temp";
  fs::create_directories(temp);
  const fs::path download = temp / "Lum-net.jpg", display = temp / "Lum-gif.jpg";
  {
    std::vector<char> block(1 << 20);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131 ^ (i >> 9));
    const int fd = ::open(download.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    for (long i = 0; i < mib; ++i) {
      if (::write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) return 1;
    }
    ::close(fd);
  }
  constexpr int kRuns = 9;
  Figures fresh, over;
  for (int r = 0; r < kRuns; ++r) {
    for (Figures* f : {&fresh, &over}) {
      if (f == &fresh) fs::remove(display);
      const auto start = Clock::now();
      if (!CopyFileA("C:\\temp\\Lum-net.jpg", "C:\\temp\\Lum-gif.jpg", FALSE)) return 1;
      f->ours.Add(Ms(Clock::now() - start));
      if (f == &fresh) fs::remove(display);
      const bench::ChildResult cp = bench::RunChild({"cp", "--reflink=never", download, display});
      if (!cp.ok) {
        std::printf("cp is not available\n");
        return 1;
      }
      f->cp.Add(cp.ms);
    }
  }
  std::printf("copy of a %ld MiB download file to the display file, %d interleaved runs, in %s:\n", mib,
              kRuns, scratch.c_str());
  Print("into a fresh name:", fresh);
  Print("over an existing display file:", over);
  fs::remove_all(scratch);
}
