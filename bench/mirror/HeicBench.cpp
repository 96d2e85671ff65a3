// A 24-megapixel HEIC prepared by the picture mirror (mirror::ConvertPicture: libheif, the mirror's
// HEVC decoder on libde265, libvips, the JPEG at quality 92), as a camera writes it (one picture)
// and as a phone does (a grid of 512 x 512 tiles), against heif-convert -q 92 on the same file
// (libheif's own tool: its own decoder, one thread, and a JPEG of the same quality) and against
// the goal of half a second. Each preparation runs in a process of its own (this program again,
// with --prepare), which reports its time, its processor time, the most threads it ran at once
// and its peak resident memory.
//
// Then where a preparation's time goes, in this process: the HEVC decode by the mirror's decoder
// and by libheif's own (libde265 in one thread), libheif's conversion to RGB, and the JPEG.
//
//   bench_mirror_heic [runs, 11] [scratch folder, $TMPDIR]
//
// Prints median, p90, minimum and maximum and their ratios; asserts nothing. Making the files
// takes about 15 seconds (x265 encodes them for real).

#include <libheif/heif.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vips/vips.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "bench/BenchStats.h"
#include "tests/tools/HeicFiles.h"
#include "tools/picture-mirror/PictureConverter.h"

namespace fs = std::filesystem;
using bench::Clock;

namespace {

constexpr int kWidth = 6000, kHeight = 4000;
constexpr double kGoalMs = 500;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

double CpuMs() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// The child: one preparation; served (1/0), milliseconds, processor milliseconds, the most threads
// besides this one and its watcher, and peak KiB, into `report`.
int Prepare(const char* file, const char* report) {
  mirror::StartConverter();
  auto bytes = std::make_shared<std::string>(ReadAll(file));
  std::atomic<bool> done{false};
  std::atomic<long> most{0};
  std::thread watcher([&] {
    while (!done) {
      most = std::max(most.load(), bench::StatusKiB(::getpid(), "Threads:"));
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  });
  std::string why;
  const double cpu = CpuMs();
  const auto start = Clock::now();
  const bool served = mirror::ConvertPicture(bytes, &why) != nullptr;
  const double ms = bench::Ms(Clock::now() - start);
  const double cpuMs = CpuMs() - cpu;
  done = true;
  watcher.join();
  std::ofstream(report) << (served ? 1 : 0) << ' ' << ms << ' ' << cpuMs << ' ' << most - 2 << ' '
                        << bench::StatusKiB(::getpid(), "VmHWM:") << '\n';
  return served ? 0 : 1;
}

// The photograph: a real one, scaled to 24 megapixels, in memory as 8-bit RGB.
VipsImage* Photograph() {
  VipsImage* out = nullptr;
  if (vips_thumbnail("/usr/share/backgrounds/mate/nature/Garden.jpg", &out, kWidth, "height", kHeight, "size",
                     VIPS_SIZE_FORCE, nullptr) != 0)
    return nullptr;
  VipsImage* memory = vips_image_copy_memory(out);
  g_object_unref(out);
  return memory;
}

bool Write(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
  return !bytes.empty();
}

// The primary picture decoded by libheif (`decoder`: an id, or the one of highest priority),
// in milliseconds; as coded or as 8-bit RGB; `rgb`, when asked for, is kept.
double Decode(const std::string& file, const char* decoder, bool toRgb, heif_image** rgb = nullptr) {
  heif_context* context = heif_context_alloc();
  heif_image_handle* handle = nullptr;
  heif_image* image = nullptr;
  heif_decoding_options* options = heif_decoding_options_alloc();
  options->decoder_id = decoder;
  const auto start = Clock::now();
  heif_context_read_from_memory_without_copy(context, file.data(), file.size(), nullptr);
  heif_context_get_primary_image_handle(context, &handle);
  const heif_error error =
      heif_decode_image(handle, &image, toRgb ? heif_colorspace_RGB : heif_colorspace_undefined,
                        toRgb ? heif_chroma_interleaved_RGB : heif_chroma_undefined, options);
  const double ms = bench::Ms(Clock::now() - start);
  if (error.code != heif_error_Ok) std::printf("  (decoding failed: %s)\n", error.message);
  if (rgb && error.code == heif_error_Ok)
    *rgb = image;
  else if (image)
    heif_image_release(image);
  heif_decoding_options_free(options);
  heif_image_handle_release(handle);
  heif_context_free(context);
  return ms;
}

void Measure(const std::string& self, const char* name, const fs::path& file, const fs::path& scratch,
             int runs) {
  bench::Runs ms, cpu, threads, peak, peer;
  const fs::path report = scratch / "report", out = scratch / "out.jpg";
  for (int i = 0; i < runs; ++i) {
    if (!bench::RunChild({self, "--prepare", file.string(), report.string()}).ok) {
      std::printf("%s: the preparation failed\n", name);
      return;
    }
    std::ifstream in(report);
    int served = 0;
    double m = 0, c = 0, t = 0, p = 0;
    in >> served >> m >> c >> t >> p;
    ms.Add(m);
    cpu.Add(c / m);
    threads.Add(t);
    peak.Add(p / 1024);
    const bench::ChildResult tool =
        bench::RunChild({"heif-convert", "-q", "92", file.string(), out.string()});
    if (!tool.ok) {
      std::printf("heif-convert failed (Debian: libheif-examples)\n");
      return;
    }
    peer.Add(tool.ms);
  }
  std::printf("\n%s (%d x %d, %ju bytes), %d runs:\n", name, kWidth, kHeight,
              static_cast<std::uintmax_t>(fs::file_size(file)), runs);
  bench::PrintRuns("heif-convert -q 92 (peer, a whole process)", peer);
  bench::PrintRatio("the mirror's preparation, against heif-convert", ms, peer);
  std::printf("  %-48s ratio: median %.2f  p90 %.2f  min %.2f\n", "  against the goal of 0.5 s",
              ms.Median() / kGoalMs, ms.P90() / kGoalMs, ms.Min() / kGoalMs);
  bench::PrintRuns("  processors busy on average (CPU / wall)", cpu, "");
  bench::PrintRuns("  threads at once besides the caller", threads, "");
  bench::PrintRuns("  its peak resident memory", peak, "MiB");
}

void Stages(const char* name, const std::string& file, int runs) {
  bench::Runs ours, own, rgb, jpeg;
  for (int i = 0; i < runs; ++i) {
    ours.Add(Decode(file, nullptr, false));
    own.Add(Decode(file, "libde265", false));
    heif_image* image = nullptr;
    rgb.Add(Decode(file, nullptr, true, &image));
    if (!image) return;
    int stride = 0;
    const std::uint8_t* plane = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
    VipsImage* pixels = vips_image_new_from_memory(plane, static_cast<std::size_t>(stride) * kHeight, kWidth,
                                                   kHeight, 3, VIPS_FORMAT_UCHAR);
    void* buffer = nullptr;
    std::size_t length = 0;
    const auto start = Clock::now();
    vips_jpegsave_buffer(pixels, &buffer, &length, "Q", 92, "subsample_mode", VIPS_FOREIGN_SUBSAMPLE_OFF,
                         "strip", TRUE, nullptr);
    jpeg.Add(bench::Ms(Clock::now() - start));
    g_free(buffer);
    g_object_unref(pixels);
    heif_image_release(image);
  }
  std::printf("\nwhere the time goes, %s, %d runs:\n", name, runs);
  bench::PrintRuns("libheif's own decoder, as coded (one thread)", own);
  bench::PrintRatio("the mirror's decoder, as coded", ours, own);
  bench::PrintRuns("the mirror's decoder, then libheif's RGB", rgb);
  bench::PrintRuns("the JPEG (libvips, quality 92, 4:4:4)", jpeg);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--prepare") return Prepare(argv[2], argv[3]);
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 11;
  const char* tmp = std::getenv("TMPDIR");
  const fs::path scratch = fs::path(argc > 2 ? argv[2] : tmp ? tmp : "/tmp") / "bench_mirror_heic";
  fs::create_directories(scratch);
  mirror::StartConverter();
  const unsigned cores = std::thread::hardware_concurrency();
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  ::sched_getaffinity(0, sizeof allowed, &allowed);
  std::printf(
      "%u processors, %d of them allowed here (taskset); the mirror's decoder may use %d, libvips %d\n",
      cores, CPU_COUNT(&allowed), std::max(CPU_COUNT(&allowed) / 2, 1), vips_concurrency_get());
  VipsImage* photo = Photograph();
  if (!photo) {
    std::printf("no photograph in /usr/share/backgrounds/mate/nature (Debian: mate-backgrounds)\n");
    return 1;
  }
  std::uint8_t* plane = nullptr;
  int stride = 0;
  heif_image* image = heic::NewRgb(kWidth, kHeight, &plane, &stride);
  for (int y = 0; y < kHeight; ++y)
    std::memcpy(plane + static_cast<std::ptrdiff_t>(y) * stride, VIPS_IMAGE_ADDR(photo, 0, y), kWidth * 3);
  g_object_unref(photo);
  const std::string single = heic::Encoded(image, 80);
  const std::string grid = heic::TiledGrid(plane, stride, kWidth, kHeight, 512, 80);
  heif_image_release(image);
  if (!Write(scratch / "single.heic", single) || !Write(scratch / "grid.heic", grid)) {
    std::printf("x265 could not encode the HEICs\n");
    return 1;
  }
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  Measure(self, "24 MP HEIC, one picture", scratch / "single.heic", scratch, runs);
  Measure(self, "24 MP HEIC, a grid of 512 x 512 tiles", scratch / "grid.heic", scratch, runs);
  Stages("one picture", single, std::max(1, runs / 2));
  Stages("the grid", grid, std::max(1, runs / 2));
  fs::remove_all(scratch);
  return 0;
}
