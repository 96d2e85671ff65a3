// Steps where the picture's size changes: a 50- or 100-megapixel picture right after one of
// another size, each against `djpeg -outfile /dev/null` on the same file right after it, in the
// same run. The cycle, again and again (the first pass not counted):
//   24, 50, 100, 50, 1, 1, 1, 100, 100 megapixels (baseline JPEGs)
// which measures a 50 after a 24 (it grows), a 100 after a 50 (it grows), a 50 after a 100 (it
// shrinks), a 1 after a 50, a 100 after three 1-megapixel pictures (a run of small ones) and, for
// comparison, a 100 after a 100 (nothing changes size). Per case: the step to the screen against djpeg, its
// parts (the making of the display file, the post and the load, the paint, the flush), the page
// faults the step took, and the resident memory after it. Under Xvfb at 1920 x 1080 when one can
// be started, offscreen otherwise. It needs djpeg (Debian: libjpeg-turbo-progs).
//   bench_step_sizes [CYCLES]     10 unless told (the 90th percentile is then the 9th of 10)
// Printed, never asserted.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/BenchStats.h"
#include "bench/imaging/BigPicture.h"
#include "bench/step/StepStage.h"
#include "tests/e2e/Desktop.h"

namespace {

struct Case {
  bench::Runs step, djpeg, copy, load, paint, flush, faults, rss;
  step_bench::Stage::Times slowest;
  int slowestCycle = 0;
};

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  bench::PinToQuietProcessors(4);
  const int cycles = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  ::unsetenv("WAYLAND_DISPLAY");
  std::optional<e2e::VirtualScreen> screen;
  try {
    screen.emplace(1920, 1080);
    ::setenv("DISPLAY", screen->Display().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    std::printf("on Xvfb %s, 1920x1080x24: the step ends when the pixels have reached the X server\n",
                screen->Display().c_str());
  } catch (const std::runtime_error&) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::printf("Xvfb cannot start: offscreen, so the step ends at the backing store, not the screen\n");
  }
  const std::string dir = step_bench::ScratchDir();
  const step_bench::RemovedWhenDone removeWhenDone{dir};

  struct Size {
    int width, height;
    std::string path;
  };
  std::map<int, Size> sizes = {
      {1, {1224, 816, {}}}, {24, {6000, 4000, {}}}, {50, {8192, 6144, {}}}, {100, {12288, 8192, {}}}};
  std::printf("making the pictures...\n");
  for (auto& [mp, size] : sizes) {
    size.path = dir + "/" + std::to_string(mp) + "mp.jpg";
    WriteBenchJpeg(size.path, size.width, size.height);
  }
  const int cycle[] = {24, 50, 100, 50, 1, 1, 1, 100, 100};
  // What each measured step is called, by its place in the cycle.
  const std::map<std::size_t, std::string> measured = {
      {1, "50 MP after 24 MP (grows)"},    {2, "100 MP after 50 MP (grows)"},
      {3, "50 MP after 100 MP (shrinks)"}, {4, "1 MP after 50 MP (shrinks)"},
      {7, "100 MP after three 1 MP"},      {8, "100 MP after 100 MP (same size)"}};
  std::map<std::size_t, Case> cases;
  {
    step_bench::Stage stage(argc, argv);
    for (int c = 0; c <= cycles; ++c) {
      for (std::size_t k = 0; k < std::size(cycle); ++k) {
        const std::string& path = sizes.at(cycle[k]).path;
        const step_bench::Stage::Times t = stage.Step(path);
        if (!t.ok()) {
          std::printf("a step did not complete\n");
          return 1;
        }
        const auto it = measured.find(k);
        if (c == 0 || it == measured.end()) continue;  // the first pass settles; only the cases count
        const bench::ChildResult d = bench::RunChild({"djpeg", "-outfile", "/dev/null", path});
        if (!d.ok) {
          std::printf("djpeg is not available (Debian: libjpeg-turbo-progs)\n");
          return 1;
        }
        Case& k_ = cases[k];
        if (t.toScreen > k_.slowest.toScreen) {
          k_.slowest = t;
          k_.slowestCycle = c;
        }
        k_.step.Add(t.toScreen);
        k_.djpeg.Add(d.ms);
        k_.copy.Add(t.copy);
        k_.load.Add(t.load);
        k_.paint.Add(t.paint);
        k_.flush.Add(t.flush);
        k_.faults.Add(static_cast<double>(t.faults));
        k_.rss.Add(static_cast<double>(bench::StatusKiB(::getpid(), "VmRSS:")) / 1024);
      }
    }
  }
  std::printf(
      "steps where the size changes, %d cycles of 24, 50, 100, 50, 1, 1, 1, 100, 100 MP, each measured "
      "step beside djpeg -outfile /dev/null on its file:\n",
      cycles);
  for (const auto& [k, c] : cases) {
    std::printf("  %s:\n", measured.at(k).c_str());
    bench::PrintRuns("floor: djpeg", c.djpeg);
    bench::PrintRatio("step to the screen / djpeg", c.step, c.djpeg);
    bench::PrintRatio("its post and load alone / djpeg", c.load, c.djpeg);
    std::printf("  %-48s copy %.2f, paint %.2f, flush %.2f ms (medians)\n",
                "its other parts:", c.copy.Median(), c.paint.Median(), c.flush.Median());
    std::printf("  %-48s %.0f page faults, resident %.0f MiB after it (medians)\n", "", c.faults.Median(),
                c.rss.Median());
    const step_bench::Stage::Times& w = c.slowest;
    std::printf("  %-48s %.2f ms in cycle %d: copy %.2f, post and load %.2f, paint %.2f, flush %.2f\n",
                "the slowest:", w.toScreen, c.slowestCycle, w.copy, w.load, w.paint, w.flush);
  }
  return 0;
}
