// The step of the show, whole: the worker's making of the display file, its WM_PICTURE_READY, the
// view's load and start of the next worker (the next request), the paint, and the flush to the
// screen. Under Xvfb when one can be started (its own display, 1920 x 1080), offscreen otherwise.
// In the same run, interleaved, with median, 90th percentile and minimum:
//   - a mixed sequence as a folder gives it (0.3, 24, 2, 50 and 12 megapixels, baseline, then the
//     same progressive), 100 steps, each against `djpeg -outfile /dev/null` on the same file right
//     after it; the slowest step against its djpeg, and which part took it (copy, post and load,
//     paint, flush);
//   - a 0.3-megapixel step right after a 50-megapixel one, in milliseconds;
//   - the peak memory of a process that shows the mixed sequence, against feh showing the same
//     files, and its resident memory after each of the small pictures that follow, against feh
//     showing those small pictures (skipped, with a message, when feh or Xvfb is missing).
//   bench_step                       the benchmark
//   bench_step --show RSSFILE a b ... shows a, b, ... through the step and writes its resident
//                                    memory after each step to RSSFILE (the measured child)
// Printed, never asserted.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/BenchStats.h"
#include "bench/imaging/BigPicture.h"
#include "bench/step/StepStage.h"
#include "tests/e2e/Desktop.h"

namespace {
using step_bench::ScratchDir;
using step_bench::Stage;

int ShowList(int argc, char** argv) {
  const std::string dir = ScratchDir();
  int ok = 0;
  {
    int qtArgc = 1;
    Stage stage(qtArgc, argv);
    std::ofstream rss(argv[2]);
    for (int i = 3; i < argc && ok == 0; ++i) {
      if (!stage.Step(argv[i]).ok()) ok = 1;
      rss << bench::StatusKiB(::getpid(), "VmRSS:") << "\n";
    }
  }
  std::error_code error;
  std::filesystem::remove_all(dir, error);
  return ok;
}

struct Picture {
  std::string path, name;
  double megapixels;
};

// The mixed sequence: five sizes as a folder mixes them, baseline, then the same progressive.
std::vector<Picture> MakeMix(const std::string& dir) {
  const struct { int w, h; } sizes[] = {{640, 480}, {6000, 4000}, {1632, 1224}, {8192, 6144}, {4000, 3000}};
  std::vector<Picture> mix;
  for (const bool progressive : {false, true}) {
    for (const auto& [w, h] : sizes) {
      const std::string base = dir + "/" + std::to_string(w) + "x" + std::to_string(h);
      if (!progressive) WriteBenchJpeg(base + ".jpg", w, h);
      const std::string path = progressive ? base + "p.jpg" : base + ".jpg";
      if (progressive &&
          !bench::RunChild({"jpegtran", "-progressive", "-copy", "none", "-outfile", path, base + ".jpg"}).ok)
        throw std::runtime_error("jpegtran is not available (Debian: libjpeg-turbo-progs)");
      char name[64];
      std::snprintf(name, sizeof name, "%.1f MP %s", w * double(h) / 1e6,
                    progressive ? "progressive" : "baseline");
      mix.push_back({path, name, w * double(h) / 1e6});
    }
  }
  return mix;
}

std::vector<std::string> Paths(const std::vector<Picture>& pictures) {
  std::vector<std::string> paths;
  for (const Picture& p : pictures) paths.push_back(p.path);
  return paths;
}

std::vector<long> ReadRss(const std::string& path) {
  std::vector<long> values;
  std::ifstream in(path);
  for (long v = 0; in >> v;) values.push_back(v);
  return values;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  ::unsetenv("WAYLAND_DISPLAY");
  if (argc >= 4 && std::string(argv[1]) == "--show") return ShowList(argc, argv);
  bench::PinToQuietProcessors(4);

  // The server and the scratch folder go however the benchmark ends.
  std::optional<e2e::VirtualScreen> screen;
  try {
    screen.emplace(1920, 1080);
    ::setenv("DISPLAY", screen->Display().c_str(), 1);
  } catch (const std::runtime_error&) {
  }
  const bool xvfb = screen.has_value();
  if (xvfb) {
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    std::printf("on Xvfb %s, 1920x1080x24: the step ends when the pixels have reached the X server\n",
                std::getenv("DISPLAY"));
  } else {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::printf("Xvfb cannot start: offscreen, so the step ends at the backing store, not the screen\n");
  }
  const std::string dir = ScratchDir();
  const step_bench::RemovedWhenDone removeWhenDone{dir};
  const std::vector<Picture> mix = MakeMix(dir);
  const Picture& small = mix[0];
  const Picture& largest = mix[3];

  // Memory first, while this process is still small: a child's peak counts the memory of the
  // process it was spawned from before its exec. The mixed sequence and then four small pictures,
  // against feh on the mixed sequence (its peak) and on the small pictures alone (what it holds
  // showing them).
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  self[n > 0 ? n : 0] = '\0';
  std::vector<std::string> memoryRun = Paths(mix);
  for (int i = 0; i < 4; ++i) memoryRun.push_back(small.path);
  const std::string rssFile = dir + "/rss";
  bench::Runs peak, fehPeak, fehSmall;
  std::vector<bench::Runs> afterSmall(4);
  bool haveFeh = xvfb;
  auto feh = [&](const std::vector<std::string>& files) {
    std::vector<std::string> args = {"feh", "-g", "1920x1080", "-Z", "-D", "0.2", "--on-last-slide", "quit"};
    args.insert(args.end(), files.begin(), files.end());
    return bench::RunChild(args);
  };
  for (int i = 0; i < 3; ++i) {
    std::vector<std::string> args = {self, "--show", rssFile};
    args.insert(args.end(), memoryRun.begin(), memoryRun.end());
    const bench::ChildResult o = bench::RunChild(args);
    const std::vector<long> rss = ReadRss(rssFile);
    if (!o.ok || rss.size() != memoryRun.size()) {
      std::printf("the showing child failed\n");
      break;
    }
    peak.Add(static_cast<double>(o.maxRssKiB) / 1024.0);
    for (std::size_t k = 0; k < 4; ++k) afterSmall[k].Add(static_cast<double>(rss[mix.size() + k]) / 1024.0);
    if (!haveFeh) continue;
    const bench::ChildResult f = feh(Paths(mix));
    const bench::ChildResult g = feh(std::vector<std::string>(4, small.path));
    if (!f.ok || !g.ok) {
      haveFeh = false;
      continue;
    }
    fehPeak.Add(static_cast<double>(f.maxRssKiB) / 1024.0);
    fehSmall.Add(static_cast<double>(g.maxRssKiB) / 1024.0);
  }
  std::printf("memory, %zu interleaved runs: the mixed sequence, then four %s pictures:\n",
              peak.values.size(), small.name.c_str());
  if (haveFeh && !fehPeak.values.empty()) {
    bench::PrintRuns("floor: feh -Z -D 0.2 on the mixed sequence, peak", fehPeak, "MiB");
    bench::PrintRatio("peak over the mixed sequence / feh", peak, fehPeak, "MiB");
    bench::PrintRuns("floor: feh on the small pictures alone, peak", fehSmall, "MiB");
    for (std::size_t k = 0; k < 4; ++k) {
      const std::string what = "resident after small picture " + std::to_string(k + 1) + " / feh";
      bench::PrintRatio(what.c_str(), afterSmall[k], fehSmall, "MiB");
    }
  } else {
    bench::PrintRuns("peak over the mixed sequence", peak, "MiB");
    for (std::size_t k = 0; k < 4; ++k) {
      const std::string what = "resident after small picture " + std::to_string(k + 1);
      bench::PrintRuns(what.c_str(), afterSmall[k], "MiB");
    }
    std::printf("  no comparison: %s\n",
                xvfb ? "feh is not installed (Debian: feh)" : "feh needs Xvfb, which cannot start");
  }

  constexpr int kCycles = 10;
  std::vector<bench::Runs> steps(mix.size()), djpeg(mix.size()), request(mix.size());
  struct Slowest {
    double ratio = 0;
    std::size_t picture = 0;
    Stage::Times times;
  } slowest;
  std::vector<std::pair<std::size_t, Stage::Times>> all;
  bench::Runs smallAfterLargest;
  {
    Stage stage(argc, argv);
    for (const Picture& p : mix) stage.Step(p.path);  // the first showing of each size is not counted
    for (int cycle = 0; cycle < kCycles; ++cycle) {
      for (std::size_t k = 0; k < mix.size(); ++k) {
        const Stage::Times t = stage.Step(mix[k].path);
        const bench::ChildResult d = bench::RunChild({"djpeg", "-outfile", "/dev/null", mix[k].path});
        if (!t.ok()) {
          std::printf("a step did not complete\n");
          return 1;
        }
        if (!d.ok) {
          std::printf("djpeg is not available (Debian: libjpeg-turbo-progs)\n");
          return 1;
        }
        steps[k].Add(t.toScreen);
        request[k].Add(t.toRequest);
        djpeg[k].Add(d.ms);
        all.push_back({k, t});
      }
    }
    for (int i = 0; i < 7; ++i) {
      stage.Step(largest.path);
      smallAfterLargest.Add(stage.Step(small.path).toScreen);
    }
  }
  std::printf("the mixed sequence, %d steps, each beside djpeg -outfile /dev/null on its file:\n",
              kCycles * static_cast<int>(mix.size()));
  for (std::size_t k = 0; k < mix.size(); ++k) {
    std::printf("  %s:\n", mix[k].name.c_str());
    bench::PrintRuns("floor: djpeg", djpeg[k]);
    bench::PrintRatio("step to the next request / djpeg", request[k], djpeg[k]);
    bench::PrintRatio("step to the screen / djpeg", steps[k], djpeg[k]);
  }
  int over = 0;
  for (const auto& [k, t] : all) {
    const double ratio = t.toScreen / djpeg[k].Median();
    if (ratio > 1.5) ++over;
    if (ratio > slowest.ratio) slowest = {ratio, k, t};
  }
  const Stage::Times& w = slowest.times;
  std::printf("  steps over 1.5x their djpeg's median: %d of %zu\n", over, all.size());
  std::printf(
      "  the slowest against its djpeg's median: %s, %.2fx (%.2f ms: copy %.2f, post and load %.2f, "
      "paint %.2f, flush %.2f)\n",
      mix[slowest.picture].name.c_str(), slowest.ratio, w.toScreen, w.copy, w.load, w.paint, w.flush);
  bench::PrintRuns(
      ("a " + small.name + " step right after a " + largest.name + " one, to the screen").c_str(),
      smallAfterLargest);
  return 0;
}
