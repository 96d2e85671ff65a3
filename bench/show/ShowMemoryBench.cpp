// The memory a whole show costs, measured from the outside: lumastra-show on a folder of real
// photographs (a Debian background package's, scaled here to camera sizes), its launcher, picture
// mirror and program together, against feh showing the same folder on the same screen, in the same
// run, interleaved. Both run full screen at a 1 s pace on an Xvfb of 1920 x 1080; the resident
// memory (VmRSS) of every process of each tree is sampled every 20 ms. Three folders:
//   mixed  5 x 24 MP JPEG (two of them stored on their side, EXIF orientation 6), 3 x 8 MP PNG,
//          2 x 1 MP JPEG, in an order that mixes them (both viewers spend about half their time on
//          the 24 MP pictures, so the medians of a run fall on either side of that: read the spread)
//   large  four 24 MP JPEGs alone
//   small  pictures of at most 2 MP: 5 x 1 MP JPEG, 3 x 2 MP PNG
// Per folder: the median and the peak of the summed samples and their ratios to feh's, over the
// runs, with the spread of the runs; then each process's median and peak, its anonymous memory and
// what of it maps files or shared memory.
//   bench_show_memory [SECONDS [RUNS [PHOTO_FOLDER]]]     30 s a run and 2 runs unless told
// LUMASTRA_SHOW names another build's launcher (its mirror and program beside it), to compare.
// The photographs come from mate-backgrounds (Debian; /usr/share/backgrounds/mate/nature) unless a
// folder is named. Needs Xvfb and feh. Printed, never asserted.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#include <vips/vips.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "bench/BenchStats.h"
#include "tests/e2e/Desktop.h"

namespace fs = std::filesystem;

namespace {

// A camera's picture sizes, and what each stored file is.
struct Kind {
  int width, height;
  const char* extension;
  int orientation;  // 6: stored on its side, turned upright by its EXIF orientation
};
constexpr Kind k24{6000, 4000, ".jpg", 1}, k24Turned{6000, 4000, ".jpg", 6}, k8{3464, 2309, ".png", 1},
    k2{1732, 1155, ".png", 1}, k1{1224, 816, ".jpg", 1};

std::vector<fs::path> Photographs(const fs::path& folder) {
  std::vector<fs::path> found;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    const std::string ext = entry.path().extension().string();
    if (entry.is_regular_file() && (ext == ".jpg" || ext == ".jpeg" || ext == ".png"))
      found.push_back(entry.path());
  }
  std::sort(found.begin(), found.end());
  return found;
}

// The photograph scaled to the kind's size (its proportions given up: a camera's are 3:2), with a
// camera sensor's fine grain on the JPEGs, so that they carry a camera's bytes (a 24 MP one some
// 6 MB), not an enlargement's smooth few.
bool MakePicture(const fs::path& photo, const Kind& kind, const fs::path& out) {
  VipsImage* in = vips_image_new_from_file(photo.c_str(), nullptr);
  if (!in) return false;
  std::vector<VipsImage*> made{in};
  auto step = [&](VipsImage* image) {
    made.push_back(image);
    return image;
  };
  VipsImage *scaled = nullptr, *picture = nullptr;
  bool ok = vips_resize(in, &scaled, double(kind.width) / in->Xsize, "vscale",
                        double(kind.height) / in->Ysize, nullptr) == 0;
  picture = ok ? step(scaled) : nullptr;
  if (ok && std::string(kind.extension) == ".jpg") {
    VipsImage *noise = nullptr, *sum = nullptr, *grain = nullptr;
    ok = vips_gaussnoise(&noise, picture->Xsize, picture->Ysize, "sigma", 4.0, "mean", 0.0, nullptr) == 0 &&
         vips_add(picture, step(noise), &sum, nullptr) == 0 &&
         vips_cast_uchar(step(sum), &grain, nullptr) == 0;
    if (ok) picture = step(grain);
  }
  if (ok && kind.orientation == 6) {
    VipsImage* side = nullptr;
    ok = vips_rot(picture, &side, VIPS_ANGLE_D270, nullptr) == 0;
    if (ok) picture = step(side);
  }
  VipsImage* copy = nullptr;
  if (ok) ok = vips_copy(picture, &copy, nullptr) == 0;
  if (ok) {
    step(copy);
    vips_image_remove(copy, VIPS_META_EXIF_NAME);
    vips_image_set_int(copy, VIPS_META_ORIENTATION, kind.orientation);
    const std::string options = std::string(kind.extension) == ".jpg" ? "[Q=90]" : "";
    ok = vips_image_write_to_file(copy, (out.string() + options).c_str(), nullptr) == 0;
  }
  for (auto it = made.rbegin(); it != made.rend(); ++it) g_object_unref(*it);
  if (!ok) std::printf("cannot make %s: %s\n", out.c_str(), vips_error_buffer());
  return ok;
}

struct Folder {
  const char* name;
  const char* what;
  std::vector<const Kind*> kinds;
  fs::path path;
};

bool MakeFolder(Folder& folder, const std::vector<fs::path>& photos, const fs::path& scratch) {
  folder.path = scratch / folder.name;
  fs::create_directories(folder.path);
  for (std::size_t i = 0; i < folder.kinds.size(); ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "%02zu%s", i + 1, folder.kinds[i]->extension);
    if (!MakePicture(photos[i % photos.size()], *folder.kinds[i], folder.path / name)) return false;
  }
  return true;
}

// One process's figures in KiB from its status.
struct Sample {
  std::string name;
  long rss = 0, anon = 0, file = 0, shmem = 0;
};

std::optional<Sample> ReadStatus(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  Sample s;
  bool any = false;
  for (std::string line; std::getline(status, line);) {
    auto field = [&](const char* key, long& into) {
      const std::string k(key);
      if (line.rfind(k, 0) != 0) return;
      into = std::atol(line.c_str() + k.size());
      any = true;
    };
    if (line.rfind("Name:", 0) == 0) s.name = line.substr(line.find_first_not_of(" \t", 5));
    field("VmRSS:", s.rss);
    field("RssAnon:", s.anon);
    field("RssFile:", s.file);
    field("RssShmem:", s.shmem);
  }
  if (!any) return std::nullopt;
  return s;
}

std::string Executable(pid_t pid) {
  std::error_code error;
  return fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error).string();
}

// The process and all its descendants, from each thread's children in /proc (cheap enough to
// walk at every sample, unlike every process's parent). A child still running its parent's
// program has not yet started its own: forked, it counts its parent's pages once more; spawned, it
// shares its parent's memory outright. It is left out until it has.
std::vector<pid_t> Tree(pid_t root) {
  std::vector<pid_t> tree;
  std::vector<std::string> programs;
  if (std::string program = Executable(root); !program.empty() && program != Executable(::getpid())) {
    tree.push_back(root);
    programs.push_back(std::move(program));
  }
  for (std::size_t i = 0; i < tree.size(); ++i) {
    const std::string tasks = "/proc/" + std::to_string(tree[i]) + "/task";
    DIR* dir = ::opendir(tasks.c_str());
    if (!dir) continue;
    while (const dirent* entry = ::readdir(dir)) {
      if (entry->d_name[0] == '.') continue;
      std::ifstream children(tasks + "/" + entry->d_name + "/children");
      for (pid_t child = 0; children >> child;) {
        std::string program = Executable(child);
        if (program.empty() || program == programs[i]) continue;
        tree.push_back(child);
        programs.push_back(std::move(program));
      }
    }
    ::closedir(dir);
  }
  return tree;
}

// The tree's resident pages counted once, in KiB: the pages of a library every process of the tree
// maps (libc, libstdc++, libjpeg) are resident once, however many map them. From the page frame numbers in
// /proc/PID/pagemap, which only root may read: -1 without them.
long DistinctKiB(const std::vector<pid_t>& tree) {
  const long page = ::sysconf(_SC_PAGESIZE);
  std::unordered_set<std::uint64_t> frames;
  std::vector<std::uint64_t> entries;
  for (const pid_t pid : tree) {
    const std::string proc = "/proc/" + std::to_string(pid);
    const int pagemap = ::open((proc + "/pagemap").c_str(), O_RDONLY | O_CLOEXEC);
    if (pagemap < 0) continue;
    std::ifstream maps(proc + "/maps");
    for (std::string line; std::getline(maps, line);) {
      unsigned long from = 0, to = 0;
      if (std::sscanf(line.c_str(), "%lx-%lx", &from, &to) != 2 || to <= from) continue;
      if (to - from > (std::uint64_t{64} << 30) || line.find("[vsyscall]") != std::string::npos) continue;
      entries.resize((to - from) / static_cast<unsigned long>(page));
      const ssize_t got =
          ::pread(pagemap, entries.data(), entries.size() * sizeof(std::uint64_t),
                  static_cast<off_t>(from / static_cast<unsigned long>(page) * sizeof(std::uint64_t)));
      for (ssize_t i = 0; i < got / static_cast<ssize_t>(sizeof(std::uint64_t)); ++i) {
        const std::uint64_t entry = entries[static_cast<std::size_t>(i)];
        if (!(entry >> 63)) continue;  // not resident
        const std::uint64_t frame = entry & ((std::uint64_t{1} << 55) - 1);
        if (frame == 0) {  // hidden from this user
          ::close(pagemap);
          return -1;
        }
        frames.insert(frame);
      }
    }
    ::close(pagemap);
  }
  return static_cast<long>(frames.size()) * (page / 1024);
}

// What one run's samples give: the sum per sample, and each process's figures by name.
struct Run {
  bench::Runs total, distinct;
  std::map<std::string, bench::Runs> rss, anon, file, shmem;
  std::size_t samples = 0;
};

// Every 20 ms: the mirror's converter lives for a picture's preparation alone, often for less than
// a tenth of a second, and a sparser sampling would miss much of what it holds.
constexpr auto kEvery = std::chrono::milliseconds(20);
// The pages counted once, a slower walk, every 25th sample (half a second).
constexpr std::size_t kDistinctEvery = 25;

Run Measure(const std::vector<std::string>& argv, const e2e::Environment& env, double seconds) {
  Run run;
  e2e::Process process(argv, env);
  const auto start = bench::Clock::now();
  const auto end = start + std::chrono::duration<double>(seconds);
  for (auto next = start; next < end; next += kEvery) {
    std::this_thread::sleep_until(next);
    if (!process.Running()) break;
    ++run.samples;
    long sum = 0;
    std::map<std::string, Sample> byName;
    const std::vector<pid_t> tree = Tree(process.Pid());
    if (run.samples % kDistinctEvery == 1)
      if (const long distinct = DistinctKiB(tree); distinct >= 0)
        run.distinct.Add(static_cast<double>(distinct) / 1024);
    for (const pid_t pid : tree) {
      const std::optional<Sample> s = ReadStatus(pid);
      if (!s || s->rss <= 0) continue;  // gone between the walk and the read, or a zombie
      sum += s->rss;
      Sample& into = byName[s->name];
      into.rss += s->rss, into.anon += s->anon, into.file += s->file, into.shmem += s->shmem;
    }
    run.total.Add(static_cast<double>(sum) / 1024);
    for (const auto& [name, s] : byName) {
      run.rss[name].Add(static_cast<double>(s.rss) / 1024);
      run.anon[name].Add(static_cast<double>(s.anon) / 1024);
      run.file[name].Add(static_cast<double>(s.file) / 1024);
      run.shmem[name].Add(static_cast<double>(s.shmem) / 1024);
    }
  }
  const bool ran = process.Running();
  process.Signal(SIGTERM);  // the launcher hands it on to the program and stops the mirror
  if (!process.Wait(std::chrono::seconds(20)))
    std::printf("  %s did not end within 20 s of SIGTERM\n", argv[0].c_str());
  if (!ran) {
    std::printf("  %s ended before its %.0f s\n", argv[0].c_str(), seconds);
    run.total.values.clear();
  }
  return run;
}

// Median, peak and their spread over the runs, and the pooled samples' median.
struct Summary {
  bench::Runs medians, peaks;
  bench::Runs pooled;
  void Add(const bench::Runs& samples) {
    medians.Add(samples.Median());
    peaks.Add(samples.Max());
    pooled.values.insert(pooled.values.end(), samples.values.begin(), samples.values.end());
  }
};

void PrintAgainst(const char* what, const Summary& ours, const Summary& feh) {
  bench::Runs medianRatio, peakRatio;
  for (std::size_t i = 0; i < ours.medians.values.size() && i < feh.medians.values.size(); ++i) {
    medianRatio.Add(ours.medians.values[i] / feh.medians.values[i]);
    peakRatio.Add(ours.peaks.values[i] / feh.peaks.values[i]);
  }
  std::printf("  %-34s median %7.1f MiB (runs %.1f-%.1f)  peak %7.1f MiB (runs %.1f-%.1f)\n", what,
              ours.pooled.Median(), ours.medians.Min(), ours.medians.Max(), ours.peaks.Max(),
              ours.peaks.Min(), ours.peaks.Max());
  if (&ours != &feh)
    std::printf("  %-34s / feh: median %.2fx (runs %.2f-%.2f)  peak %.2fx (runs %.2f-%.2f)\n", "",
                ours.pooled.Median() / feh.pooled.Median(), medianRatio.Min(), medianRatio.Max(),
                ours.peaks.Max() / feh.peaks.Max(), peakRatio.Min(), peakRatio.Max());
}

bool RunFolder(const Folder& folder, double seconds, int runs, const e2e::VirtualScreen& screen,
               const fs::path& scratch) {
  const fs::path home = scratch / "home";
  fs::create_directories(home);
  const e2e::Environment env = {{"DISPLAY", screen.Display()},
                                {"QT_QPA_PLATFORM", "xcb"},
                                {"WAYLAND_DISPLAY", ""},
                                {"HOME", home.string()},
                                {"XDG_CACHE_HOME", (home / "cache").string()},
                                {"XDG_CONFIG_HOME", (home / "config").string()},
                                {"http_proxy", ""},
                                {"https_proxy", ""},
                                {"no_proxy", ""}};
  const char* launcher = std::getenv("LUMASTRA_SHOW");
  const std::vector<std::string> show = {launcher && *launcher ? launcher : LUMASTRA_SHOW_PATH,
                                         folder.path.string()};
  // Full screen, every picture fitted to it (small ones enlarged, as the show does), turned
  // upright by its orientation, a new one every second, in name order, again and again.
  const std::vector<std::string> feh = {
      "feh",  "--fullscreen",      "--auto-zoom", "--auto-rotate",     "--sort",
      "name", "--slideshow-delay", "1",           folder.path.string()};
  std::printf("\n%s: %s; %d runs of %.0f s each, every %lld ms:\n", folder.name, folder.what, runs, seconds,
              static_cast<long long>(kEvery.count()));
  Summary ours, theirs, oursOnce, theirsOnce;
  std::map<std::string, Summary> rss, anon, file, shmem;
  std::size_t samples = 0;
  for (int r = 0; r < runs; ++r) {
    // Each goes first in every other run, so neither always finds the caches as the other left them.
    Run a, b;
    if (r % 2 == 0) {
      a = Measure(show, env, seconds);
      b = Measure(feh, env, seconds);
    } else {
      b = Measure(feh, env, seconds);
      a = Measure(show, env, seconds);
    }
    if (a.total.values.empty() || b.total.values.empty()) return false;
    ours.Add(a.total);
    theirs.Add(b.total);
    if (!a.distinct.values.empty() && !b.distinct.values.empty()) {
      oursOnce.Add(a.distinct);
      theirsOnce.Add(b.distinct);
    }
    samples += a.samples;
    for (const auto& [name, samples] : a.rss) {
      rss[name].Add(samples);
      anon[name].Add(a.anon[name]);
      file[name].Add(a.file[name]);
      shmem[name].Add(a.shmem[name]);
    }
  }
  PrintAgainst("floor: feh", theirs, theirs);
  PrintAgainst("the show, all its processes", ours, theirs);
  if (!oursOnce.pooled.values.empty()) {
    PrintAgainst("feh, its pages once (every 0.5 s)", theirsOnce, theirsOnce);
    PrintAgainst("the show, its pages once", oursOnce, theirsOnce);
  } else {
    std::printf("  (the pages counted once need root: /proc/PID/pagemap's frame numbers)\n");
  }
  for (const auto& [name, s] : rss) {
    PrintAgainst(name.c_str(), s, theirs);
    std::printf("  %-34s of it at the median: anonymous %.1f, files %.1f, shared memory %.1f MiB\n", "",
                anon[name].pooled.Median(), file[name].pooled.Median(), shmem[name].pooled.Median());
    // A process that comes and goes (the converter), not one that starts a moment after the show:
    // its figures are those of its lifetime.
    if (const std::size_t alive = s.pooled.values.size(); alive * 100 < samples * 95)
      std::printf("  %-34s alive in %.0f %% of the samples (its figures: while it lives)\n", "",
                  100.0 * static_cast<double>(alive) / static_cast<double>(samples));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const double seconds = argc > 1 ? std::max(5.0, std::atof(argv[1])) : 30;
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2;
  const fs::path source = argc > 3 ? fs::path(argv[3]) : fs::path("/usr/share/backgrounds/mate/nature");
  const std::vector<fs::path> photos = Photographs(source);
  if (photos.size() < 3) {
    std::printf(
        "no photographs in %s (Debian: mate-backgrounds), or name a folder of JPEG or PNG photographs\n",
        source.c_str());
    return 2;
  }
  if (bench::RunChild({"feh", "--version"}).ok == false) {
    std::printf("feh is not installed (Debian: feh)\n");
    return 2;
  }
  if (VIPS_INIT(argv[0]) != 0) return 1;
  std::optional<e2e::VirtualScreen> screen;
  try {
    screen.emplace(1920, 1080);
  } catch (const std::runtime_error& e) {
    std::printf("Xvfb cannot start: %s\n", e.what());
    return 2;
  }
  std::string pattern = (fs::temp_directory_path() / "bench-show-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return 1;
  const fs::path scratch = pattern;
  struct RemoveWhenDone {
    const fs::path& dir;
    ~RemoveWhenDone() {
      std::error_code error;
      fs::remove_all(dir, error);
    }
  } removeWhenDone{scratch};

  std::vector<Folder> folders = {
      {"mixed",
       "5 x 24 MP JPEG (2 on their side, orientation 6), 3 x 8 MP PNG, 2 x 1 MP JPEG",
       {&k24, &k1, &k8, &k24Turned, &k24, &k8, &k24Turned, &k1, &k24, &k8},
       {}},
      {"large", "4 x 24 MP JPEG (2 on their side, orientation 6)", {&k24, &k24Turned, &k24, &k24Turned}, {}},
      {"small",
       "pictures of at most 2 MP: 5 x 1 MP JPEG, 3 x 2 MP PNG",
       {&k1, &k2, &k1, &k2, &k1, &k1, &k2, &k1},
       {}},
  };
  std::printf(
      "photographs from %s (%zu), scaled; Xvfb %s at 1920x1080x24; resident memory (VmRSS) of each process "
      "tree\n",
      source.c_str(), photos.size(), screen->Display().c_str());
  for (Folder& folder : folders)
    if (!MakeFolder(folder, photos, scratch)) return 1;
  vips_shutdown();
  for (const Folder& folder : folders)
    if (!RunFolder(folder, seconds, runs, *screen, scratch)) return 1;
  return 0;
}
