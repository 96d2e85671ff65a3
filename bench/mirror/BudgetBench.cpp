// The picture mirror's budgets for hostile files: how long preparing each takes and what the
// process holds at its peak, against the preparation of an ordinary 24-megapixel picture (a
// photograph stored on its side with EXIF orientation 6, turned losslessly), interleaved in the
// same run; and the preparation of a 24-megapixel HEIC against heif-convert (libheif's own tool:
// the same decode and a JPEG of the same quality) on the same file.
//
// Then the mirror itself serving a folder of ordinary 24-megapixel pictures (the turned JPEG, a
// PNG and the HEIC): its resident memory between preparations, once the pictures ahead are
// prepared, against the bytes of the prepared JPEGs it holds; and its peak.
//
// Each preparation runs in a process of its own (this program again, with --prepare), which reads
// the file, converts it with mirror::ConvertPicture and reports its time and peak resident memory
// (VmHWM), so that one file's memory never hides in another's.
//
//   bench_mirror_budgets [rounds, 5] [scratch folder, $TMPDIR]
//
// Prints median, p90 and minimum and their ratios; asserts nothing. Making the files takes a
// minute (the HEICs and the photograph are encoded for real) and about 2 GB of memory.

#include <curl/curl.h>
#include <unistd.h>
#include <vips/vips.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchStats.h"
#include "fetch/PictureTable.h"
#include "tests/support/Mirror.h"
#include "tests/tools/HostilePictures.h"
#include "tools/picture-mirror/PictureConverter.h"

namespace fs = std::filesystem;
using bench::Clock;

namespace {

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The child: one preparation, its figures written to `report`: served (1/0), milliseconds of the
// conversion, peak KiB, and the reason.
int Prepare(const char* file, const char* report) {
  mirror::StartConverter();
  auto bytes = std::make_shared<std::string>(ReadAll(file));
  std::string why;
  const auto start = Clock::now();
  const bool served = mirror::ConvertPicture(bytes, &why) != nullptr;
  const double ms = bench::Ms(Clock::now() - start);
  std::ofstream(report) << (served ? 1 : 0) << ' ' << ms << ' ' << bench::StatusKiB(::getpid(), "VmHWM:")
                        << ' ' << (served ? "served" : why) << '\n';
  return 0;
}

struct Result {
  bool served = false;
  double ms = 0;
  long peakKiB = 0;
  std::string why;
};

Result RunPrepare(const std::string& self, const fs::path& file, const fs::path& report) {
  Result r;
  if (!bench::RunChild({self, "--prepare", file.string(), report.string()}).ok) return r;
  std::ifstream in(report);
  int served = 0;
  in >> served >> r.ms >> r.peakKiB;
  std::getline(in >> std::ws, r.why);
  r.served = served == 1;
  return r;
}

// A photograph's worth of detail: smooth colour and fine noise, as a camera's picture has.
VipsImage* Photo(int width, int height) {
  VipsImage *xyz = nullptr, *noise = nullptr, *sum = nullptr, *out = nullptr, *scaled = nullptr;
  vips_xyz(&xyz, width, height, nullptr);
  VipsImage* bands[3] = {};
  vips_extract_band(xyz, &bands[0], 0, nullptr);
  vips_extract_band(xyz, &bands[1], 1, nullptr);
  vips_add(bands[0], bands[1], &bands[2], nullptr);
  VipsImage* joined = nullptr;
  vips_bandjoin(bands, &joined, 3, nullptr);
  const double scale[] = {255.0 / width, 255.0 / height, 255.0 / (width + height)};
  const double offset[] = {0, 0, 0};
  vips_linear(joined, &scaled, scale, offset, 3, nullptr);
  vips_gaussnoise(&noise, width, height, "sigma", 12.0, nullptr);
  vips_add(scaled, noise, &sum, nullptr);
  vips_cast_uchar(sum, &out, nullptr);
  out->Type = VIPS_INTERPRETATION_sRGB;
  for (VipsImage* i : {xyz, noise, sum, scaled, joined, bands[0], bands[1], bands[2]}) g_object_unref(i);
  VipsImage* memory = vips_image_copy_memory(out);
  g_object_unref(out);
  return memory;
}

bool Save(VipsImage* image, const fs::path& path, const std::string& options, int orientation = 1) {
  VipsImage* copy = nullptr;
  vips_copy(image, &copy, nullptr);
  if (orientation != 1) vips_image_set_int(copy, VIPS_META_ORIENTATION, orientation);
  const int rc = vips_image_write_to_file(copy, (path.string() + options).c_str(), nullptr);
  g_object_unref(copy);
  if (rc != 0) std::printf("cannot write %s: %s\n", path.c_str(), vips_error_buffer());
  vips_error_clear();
  return rc == 0;
}

// A picture of zeros of `bands` bands in `format`, saved by libvips.
bool Zeros(const fs::path& path, int width, int height, int bands, VipsBandFormat format,
           const std::string& options) {
  VipsImage *black = nullptr, *cast = nullptr;
  vips_black(&black, width, height, "bands", bands, nullptr);
  vips_cast(black, &cast, format, nullptr);
  cast->Type = format == VIPS_FORMAT_UCHAR ? VIPS_INTERPRETATION_sRGB : VIPS_INTERPRETATION_RGB16;
  const bool ok = Save(cast, path, options);
  g_object_unref(cast);
  g_object_unref(black);
  return ok;
}

bool Write(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  return static_cast<bool>(out);
}

std::size_t Discard(char*, std::size_t size, std::size_t count, void*) { return size * count; }

bool Fetch(const PictureMirror& mirror, int index) {
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, GetPictureAddress(index).str().c_str());
  curl_easy_setopt(curl, CURLOPT_PROXY, mirror.ProxyUrl().c_str());
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Discard);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 120L);
  long status = 0;
  const bool ok = curl_easy_perform(curl) == CURLE_OK &&
                  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status == 200;
  curl_easy_cleanup(curl);
  return ok;
}

struct Hostile {
  std::string name;
  std::string file;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--prepare") return Prepare(argv[2], argv[3]);
  if (VIPS_INIT(argv[0]) != 0) return 1;
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern =
      ((argc > 2 ? fs::path(argv[2]) : fs::path(tmp ? tmp : "/tmp")) / "budgets-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return 1;
  const fs::path scratch = pattern;
  const std::string self = fs::canonical("/proc/self/exe").string();

  std::printf("making the pictures...\n");
  std::fflush(stdout);
  constexpr int kWidth = 6000, kHeight = 4000;
  VipsImage* photo = Photo(kWidth, kHeight);
  VipsImage* side = nullptr;
  vips_rot(photo, &side, VIPS_ANGLE_D270, nullptr);
  bool made =
      Save(side, scratch / "ordinary.jpg", "[Q=92]", 6) && Save(photo, scratch / "photo.heic", "[Q=80]");
  g_object_unref(side);
  g_object_unref(photo);
  const std::vector<Hostile> hostile = {
      {"progressive 8000^2, 20000 repeated scans, orientation 6", "scans.jpg"},
      {"progressive 8000^2, 24 repeated scans, orientation 6", "some-scans.jpg"},
      {"PNG 23000^2 of zeros (529 MP)", "zeros.png"},
      {"progressive JPEG 23168^2, 4:2:0", "progressive.jpg"},
      {"TIFF 11000^2 float, 8 bands, orientation 6", "float8.tif"},
      {"TIFF 11000x12000 16-bit RGBA, orientation 6", "rgba16.tif"},
      {"JPEG XL 11585^2 16-bit RGBA, lossless", "big.jxl"},
      {"HEIC 8000^2 10-bit RGBA", "rgba10.heic"},
  };
  made = made && Write(scratch / "scans.jpg", hostile::RepeatedScanJpeg(8000, 8000, 1, false, 20000, 6)) &&
         Write(scratch / "some-scans.jpg", hostile::RepeatedScanJpeg(8000, 8000, 1, false, 24, 6)) &&
         Write(scratch / "zeros.png", hostile::ZeroPng(23000, 23000, 3)) &&
         Write(scratch / "progressive.jpg", hostile::RepeatedScanJpeg(23168, 23168, 3, true, 3)) &&
         Write(scratch / "float8.tif", hostile::ZeroTiff(11000, 11000, 8, 32, 3, 6, 8)) &&
         Write(scratch / "rgba16.tif", hostile::ZeroTiff(11000, 12000, 4, 16, 1, 6, 8)) &&
         Zeros(scratch / "big.jxl", 11585, 11585, 4, VIPS_FORMAT_USHORT, "[lossless,effort=3]") &&
         Zeros(scratch / "rgba10.heic", 8000, 8000, 4, VIPS_FORMAT_USHORT, "[bitdepth=10,effort=0,lossless]");
  if (!made) return 1;

  const fs::path report = scratch / "report";
  bench::Runs floorMs, floorPeak;
  std::vector<bench::Runs> ms(hostile.size()), peak(hostile.size());
  std::vector<std::string> outcome(hostile.size());
  for (int round = 0; round < rounds; ++round) {
    const Result floor = RunPrepare(self, scratch / "ordinary.jpg", report);
    floorMs.Add(floor.ms);
    floorPeak.Add(static_cast<double>(floor.peakKiB) / 1024);
    for (std::size_t k = 0; k < hostile.size(); ++k) {
      const Result r = RunPrepare(self, scratch / hostile[k].file, report);
      ms[k].Add(r.ms);
      peak[k].Add(static_cast<double>(r.peakKiB) / 1024);
      outcome[k] = r.why;
    }
  }
  std::printf("\npreparation of each file in a process of its own, %d rounds:\n", rounds);
  bench::PrintRuns("ordinary 24 MP JPEG, orientation 6 (floor)", floorMs);
  bench::PrintRuns("  its peak", floorPeak, "MiB");
  for (std::size_t k = 0; k < hostile.size(); ++k) {
    std::printf("%s (%.0f KB): %s\n", hostile[k].name.c_str(),
                static_cast<double>(fs::file_size(scratch / hostile[k].file)) / 1e3, outcome[k].c_str());
    bench::PrintRatio("  time", ms[k], floorMs);
    bench::PrintRatio("  peak", peak[k], floorPeak, "MiB");
  }

  // The HEIC: the mirror's preparation against heif-convert at the same quality.
  bench::Runs heic, heicPeak, heifConvert;
  for (int round = 0; round < rounds; ++round) {
    const Result r = RunPrepare(self, scratch / "photo.heic", report);
    heic.Add(r.ms);
    heicPeak.Add(static_cast<double>(r.peakKiB) / 1024);
    const bench::ChildResult tool = bench::RunChild(
        {"heif-convert", "-q", "92", (scratch / "photo.heic").string(), (scratch / "out.jpg").string()});
    if (!tool.ok) {
      std::printf("heif-convert failed (Debian: libheif-examples)\n");
      break;
    }
    heifConvert.Add(tool.ms);
  }
  std::printf("\n24 MP HEIC (%d x %d), %d rounds:\n", kWidth, kHeight, rounds);
  bench::PrintRuns("heif-convert -q 92 (floor, a whole process)", heifConvert);
  bench::PrintRatio("the mirror's preparation", heic, heifConvert);
  bench::PrintRuns("  its peak", heicPeak, "MiB");

  // The mirror between preparations: requests a few seconds apart, as the show makes them.
  const fs::path folder = scratch / "show";
  fs::create_directories(folder);
  fs::copy_file(scratch / "ordinary.jpg", folder / "1.jpg");
  fs::copy_file(scratch / "photo.heic", folder / "2.heic");
  {
    VipsImage* png = Photo(kWidth, kHeight);
    Save(png, folder / "3.png", "");
    g_object_unref(png);
  }
  bench::Runs between;
  long peakKiB = 0;
  {
    PictureMirror mirror({.dir = folder.string()});
    for (int request = 1; request <= 3 * rounds; ++request) {
      if (!Fetch(mirror, request)) {
        std::printf("request %d failed\n", request);
        break;
      }
      std::this_thread::sleep_for(std::chrono::seconds(3));  // the next two are prepared by now
      between.Add(static_cast<double>(bench::StatusKiB(mirror.Pid(), "VmRSS:")) / 1024);
    }
    peakKiB = bench::StatusKiB(mirror.Pid(), "VmHWM:");
  }
  std::printf(
      "\nthe mirror serving 24 MP pictures (turned JPEG, HEIC, PNG), resident between preparations:\n");
  bench::PrintRuns("resident, the next two prepared", between, "MiB");
  std::printf("  peak %.0f MiB\n", static_cast<double>(peakKiB) / 1024);
  std::error_code ec;
  fs::remove_all(scratch, ec);
  return 0;
}
