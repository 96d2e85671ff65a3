// The freeze bound: the worst hostile files that pass the pane's limits (the scan limit and the
// bound on a decode's work, beside the memory ceiling) - files under 2 MB with scans that cost
// more than their data, and arithmetic-coded noise, whose every coefficient costs the decoder a
// chain of decisions - each loaded against the largest
// plain picture the ceiling admits, in the same run, interleaved. The floor is the plain picture's
// load; each hostile file prints its load time as a ratio against it. Printed, never asserted.
// Each load is the pane's: into the shown picture's memory, the shown picture made again after a
// failure half-way.
//   bench_imaging_hostile [work folder]
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchStats.h"
#include "bench/imaging/BigPicture.h"
#include "platform/imaging/JpegFile.h"

namespace {
constexpr int kRuns = 3;

struct Case {
  std::string name;
  std::string path;
  bool loads = false;
  bench::Runs runs;
};

// Loads as the pane does: into the shown picture's memory, and after a failure half-way makes the
// shown picture again from its kept stream, a cost that the failing file causes too.
struct Pane {
  CDib shown;
  platform::JpegBytes stream, next;
  bool Load(const std::string& path) {
    bool touched = false;
    if (platform::DecodeJPEGFile(path.c_str(), shown, &next, &touched) == platform::JpegResult::ok) {
      stream.swap(next);
      return true;
    }
    if (touched) platform::DecodeJPEGBytes(stream, shown);
    return false;
  }
};

long FileBytes(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

jpeg_scan_info Scan(int ss, int se, int ah, int al) {
  return jpeg_scan_info{1, {0, 0, 0, 0}, ss, se, ah, al};
}

// Work of one scan over `blocks` blocks, as the pane counts it.
std::uint64_t Work(std::uint64_t blocks, int ss, int se) {
  return blocks * (static_cast<std::uint64_t>(se - ss + 1) + platform::kJpegBlockOverhead);
}
}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const std::string dir = argc > 1 ? argv[1] : ".";
  // About the most coefficient blocks the ceiling lets libjpeg keep beside its other buffers: a
  // 16000 x 16000 grey picture (4 million blocks, 488 MiB of coefficients).
  constexpr int kSide = 16000;
  const std::uint64_t blocks = std::uint64_t{kSide / 8} * (kSide / 8);
  const std::uint64_t budget = platform::kMaxJpegDecodeWork;

  // Narrow scans: a DC scan and single-coefficient first scans, as many as the work bound admits.
  std::vector<jpeg_scan_info> narrow{Scan(0, 0, 0, 0)};
  std::uint64_t used = Work(blocks, 0, 0);
  for (int k = 1; k <= 63 && used + Work(blocks, k, k) <= budget; ++k) {
    narrow.push_back(Scan(k, k, 0, kTopApproximationBit));
    used += Work(blocks, k, k);
  }
  // Whole-band scans, each of which walks every coefficient of every block, then narrow
  // refinements to fill what the bound leaves.
  std::vector<jpeg_scan_info> wide{Scan(0, 0, 0, 0), Scan(1, 63, 0, 3)};
  used = Work(blocks, 0, 0) + Work(blocks, 1, 63);
  for (int al = 2; al >= 1 && used + Work(blocks, 1, 63) <= budget; --al) {
    wide.push_back(Scan(1, 63, al + 1, al));
    used += Work(blocks, 1, 63);
  }
  const int lastAl = wide.back().Al;
  for (int k = 1; k <= 63 && lastAl > 0 && used + Work(blocks, k, k) <= budget; ++k) {
    wide.push_back(Scan(k, k, lastAl, lastAl - 1));
    used += Work(blocks, k, k);
  }
  // The scan limit's worth of scans, over the largest square picture the work bound then admits.
  const std::vector<jpeg_scan_info> many = ManyScanScript(platform::kMaxJpegScans);
  std::uint64_t perBlock = 0;
  for (const jpeg_scan_info& s : many) perBlock += Work(1, s.Ss, s.Se);
  int manySide = 8;
  while (std::uint64_t{static_cast<unsigned>(manySide / 8 + 1)} * (manySide / 8 + 1) * perBlock <= budget)
    manySide += 8;
  // And one scan over the bound, which must fail as soon as that scan begins.
  std::vector<jpeg_scan_info> over = narrow;
  over.push_back(
      Scan(static_cast<int>(narrow.size()), static_cast<int>(narrow.size()), 0, kTopApproximationBit));

  auto flat = [](int, int) -> unsigned char { return 128; };
  std::vector<Case> cases;
  auto hostile = [&](const std::string& name, int side, const std::vector<jpeg_scan_info>& script) {
    Case c{name, dir + "/hostile-" + std::to_string(cases.size()) + ".jpg", false, {}};
    if (!WriteGreyScriptJpeg(c.path, side, side, script, flat)) {
      std::printf("cannot write %s\n", c.path.c_str());
      std::exit(1);
    }
    cases.push_back(std::move(c));
  };
  std::printf("making the files (the largest plain picture takes a while)...\n");
  Case plain{"plain 16384x10922 colour, baseline (floor)", dir + "/plain-largest.jpg", false, {}};
  WriteBenchJpeg(plain.path, 16384, 10922);
  hostile(std::to_string(narrow.size()) + " narrow scans, grey 16000x16000", kSide, narrow);
  hostile(std::to_string(wide.size()) + " scans, 3 whole-band, grey 16000x16000", kSide, wide);
  hostile(std::to_string(many.size()) + " scans (the limit), grey " + std::to_string(manySide) + "x" +
              std::to_string(manySide),
          manySide, many);
  hostile(std::to_string(over.size()) + " narrow scans, one over the work bound", kSide, over);
  // A plain grey picture as large as the ceiling admits, cut short at its very end: it fails
  // after nearly all of its rows, and the shown picture must then be made again.
  hostile("grey 12000x12000 sequential, cut short at its end", 12000,
          {jpeg_scan_info{1, {0, 0, 0, 0}, 0, 63, 0, 0}});
  std::filesystem::resize_file(cases.back().path, std::filesystem::file_size(cases.back().path) - 64);

  // Arithmetic coding: noise at full quality, where every coefficient takes its longest chain of
  // decisions. The largest sequential and progressive grey pictures the bound admits, and one a
  // little over it, which must fail before its data.
  auto noise = [](int x, int y, int) -> unsigned char {
    std::uint32_t v = static_cast<std::uint32_t>(x) * 2654435761u ^ static_cast<std::uint32_t>(y) * 40503u;
    v ^= v << 13, v ^= v >> 17, v ^= v << 5;
    return static_cast<unsigned char>(v);
  };
  auto arithmetic = [&](const std::string& name, int side, bool progressive) {
    Case c{name, dir + "/hostile-" + std::to_string(cases.size()) + ".jpg", false, {}};
    if (!WriteCodedJpeg(c.path, side, side, 1, 100, true, progressive, noise)) {
      std::printf("cannot write %s\n", c.path.c_str());
      std::exit(1);
    }
    cases.push_back(std::move(c));
  };
  // Work per block, in decisions a coefficient: a sequential scan 25; libjpeg's grey progressive
  // script DC/1 (23), 1-5/2 and 6-63/2 (21), two AC refinements and a DC one (3); each decision
  // at its cost, each scan with its overhead.
  const std::uint64_t decision = platform::kJpegArithmeticDecisionCost;
  const std::uint64_t sequentialPerBlock = 64 * 25 * decision + platform::kJpegBlockOverhead;
  const std::uint64_t progressivePerBlock =
      (23 + 5 * 21 + 58 * 21 + 2 * 63 * 3 + 3) * decision + 6 * platform::kJpegBlockOverhead;
  auto largestSide = [&](std::uint64_t perBlock) {
    int side = 8;
    while (std::uint64_t{static_cast<unsigned>(side / 8 + 1)} * (side / 8 + 1) * perBlock <= budget)
      side += 8;
    return side;
  };
  const int sequentialSide = largestSide(sequentialPerBlock);
  const int progressiveSide = largestSide(progressivePerBlock);
  arithmetic("arithmetic sequential noise, grey " + std::to_string(sequentialSide) + "^2", sequentialSide,
             false);
  arithmetic("arithmetic progressive noise, grey " + std::to_string(progressiveSide) + "^2", progressiveSide,
             true);
  arithmetic("arithmetic sequential noise, grey " + std::to_string(sequentialSide + 256) + "^2 (over)",
             sequentialSide + 256, false);

  // Each hostile file is loaded while the largest plain picture is shown.
  Pane pane;
  for (int i = 0; i < kRuns; ++i) {
    auto start = bench::Clock::now();
    plain.loads = pane.Load(plain.path);
    plain.runs.Add(bench::Ms(bench::Clock::now() - start));
    for (Case& c : cases) {
      start = bench::Clock::now();
      c.loads = pane.Load(c.path);
      c.runs.Add(bench::Ms(bench::Clock::now() - start));
      if (c.loads) pane.Load(plain.path);
    }
  }
  std::printf("load times, %d interleaved runs (scan limit %d, work bound %llu units):\n", kRuns,
              platform::kMaxJpegScans, static_cast<unsigned long long>(budget));
  std::printf("  %-52s %9.1f KB  median %8.1f ms  min %8.1f ms  %s\n", plain.name.c_str(),
              FileBytes(plain.path) / 1024.0, plain.runs.Median(), plain.runs.Min(),
              plain.loads ? "loads" : "FAILS");
  for (const Case& c : cases) {
    std::printf("  %-52s %9.1f KB  median %8.1f ms  min %8.1f ms  %s  ratio: median %.2f  min %.2f\n",
                c.name.c_str(), FileBytes(c.path) / 1024.0, c.runs.Median(), c.runs.Min(),
                c.loads ? "loads" : "refused", c.runs.Median() / plain.runs.Median(),
                c.runs.Min() / plain.runs.Min());
  }
  std::remove(plain.path.c_str());
  for (const Case& c : cases) std::remove(c.path.c_str());
  return 0;
}
