// A person's pictures through tools/picture-mirror.
//
// 1. "Converted as fast as plain": the answer to one request, from its start to its last byte,
//    for a 24-megapixel HEIC, PNG and rotated JPEG, against a plain JPEG of the same pixels (the
//    floor, served as it is on disk). The four sit in one folder and are asked for in turn, each
//    after a pause longer than its preparing, as the show asks for a picture every few seconds:
//    the figure is what a picture costs once it was prepared ahead. How long preparing takes is
//    printed beside, from the converter itself.
// 2. "Starts showing at once": from the mirror's start to the last byte of its first picture for a
//    folder of 20,000 pictures in 200 subfolders, against a folder of one picture, interleaved;
//    with the launcher's own walk of the big folder, the mirror's peak memory for both and the
//    difference per thousand files.
//
// 3. "Never waits for a bad file": a folder of ordinary pictures with hostile files beside them (a
//    PNG of zeros that takes seconds to decode, a progressive JPEG whose cheap scan is repeated
//    thousands of times), asked for at the program's Fast pace (a request a second): how long each
//    request waits, against the same folder without the hostile files, and how many requests got
//    a picture other than the one before (at the pace: all but none).
// 4. "No error while the folder changes": a folder with one picture that never changes and a name
//    swapped between a picture, a link, a FIFO, a broken link and a broken file, asked for as fast
//    as answers come: the requests that got no picture.
// 5. "The walk judges by content": walking a folder of 10,000 pictures (each file opened and its
//    first 64 bytes read), against reading the same folder's names and status only.
//
// Rounds: the first argument (7 unless told); a second argument runs one part alone (1..5).
// Prints median, p90 and minimum; asserts nothing.

#include <curl/curl.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vips/vips.h>

#include <algorithm>
#include <chrono>
#include <cmath>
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
#include "tests/tools/HostileFiles.h"
#include "tests/tools/HostilePictures.h"
#include "tools/picture-mirror/PictureConverter.h"
#include "tools/picture-mirror/PictureWalk.h"

namespace fs = std::filesystem;
using bench::Clock;

namespace {

void Print(const char* what, const bench::Runs& ours, const bench::Runs* floor, const char* unit = "ms") {
  if (floor) {
    bench::PrintRatio(what, ours, *floor, unit);
  } else {
    bench::PrintRuns(what, ours, unit);
  }
}

std::size_t Discard(char*, std::size_t size, std::size_t count, void* total) {
  *static_cast<std::size_t*>(total) += size * count;
  return size * count;
}

// Milliseconds from the request to the answer's last byte; negative when it failed.
double Request(const PictureMirror& mirror, int index, std::size_t* bytes = nullptr) {
  CURL* curl = curl_easy_init();
  std::size_t total = 0;
  curl_easy_setopt(curl, CURLOPT_URL, GetPictureAddress(index).str().c_str());
  curl_easy_setopt(curl, CURLOPT_PROXY, mirror.ProxyUrl().c_str());
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Discard);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &total);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 120L);
  const auto start = Clock::now();
  const CURLcode code = curl_easy_perform(curl);
  const double ms = bench::Ms(Clock::now() - start);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  if (bytes) *bytes = total;
  if (code != CURLE_OK || status != 200)
    std::fprintf(stderr, "request failed: %s, status %ld\n", curl_easy_strerror(code), status);
  return code == CURLE_OK && status == 200 ? ms : -1;
}

// A photograph's worth of detail: smooth colour over the picture and fine noise on it, so that
// each encoder works as it does on a camera's picture.
VipsImage* Photo(int width, int height) {
  VipsImage *xyz = nullptr, *noise = nullptr, *bands = nullptr, *sum = nullptr, *out = nullptr;
  vips_xyz(&xyz, width, height, nullptr);
  VipsImage* parts[3];
  vips_extract_band(xyz, &parts[0], 0, nullptr);
  vips_extract_band(xyz, &parts[1], 1, nullptr);
  vips_add(parts[0], parts[1], &parts[2], nullptr);
  vips_bandjoin(parts, &bands, 3, nullptr);
  const double scale[] = {255.0 / width, 255.0 / height, 255.0 / (width + height)};
  const double offset[] = {0, 0, 0};
  VipsImage* scaled = nullptr;
  vips_linear(bands, &scaled, scale, offset, 3, nullptr);
  vips_gaussnoise(&noise, width, height, "sigma", 12.0, "mean", 0.0, nullptr);
  vips_add(scaled, noise, &sum, nullptr);
  vips_cast_uchar(sum, &out, nullptr);
  out->Type = VIPS_INTERPRETATION_sRGB;
  for (VipsImage* i : {xyz, noise, bands, sum, scaled, parts[0], parts[1], parts[2]}) g_object_unref(i);
  return out;
}

// JPEGs are written as the mirror writes its conversions (quality 92, no chroma subsampling), so
// that the floor carries as many bytes as the converted pictures' answers.
bool Write(VipsImage* image, const fs::path& path, int orientation = 1) {
  VipsImage* copy = nullptr;
  vips_copy(image, &copy, nullptr);
  if (orientation != 1) vips_image_set_int(copy, VIPS_META_ORIENTATION, orientation);
  const std::string options = path.extension() == ".jpg" ? "[Q=92,subsample_mode=off]" : "";
  const int rc = vips_image_write_to_file(copy, (path.string() + options).c_str(), nullptr);
  g_object_unref(copy);
  if (rc != 0) std::printf("cannot write %s: %s\n", path.c_str(), vips_error_buffer());
  return rc == 0;
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

int ConversionRatio(const fs::path& scratch, int rounds) {
  constexpr int kWidth = 6000, kHeight = 4000;
  const fs::path folder = scratch / "converted";
  fs::create_directories(folder);
  std::printf("making the 24-megapixel pictures (%d x %d)...\n", kWidth, kHeight);
  std::fflush(stdout);
  VipsImage* photo = Photo(kWidth, kHeight);
  VipsImage* upright = nullptr;
  upright = vips_image_copy_memory(photo);
  g_object_unref(photo);
  // Stored on its side with orientation 6, it shows the same pixels as the plain one.
  VipsImage* side = nullptr;
  vips_rot(upright, &side, VIPS_ANGLE_D270, nullptr);
  const bool made = Write(upright, folder / "1-plain.jpg") && Write(upright, folder / "2-picture.heic") &&
                    Write(upright, folder / "3-picture.png") && Write(side, folder / "4-rotated.jpg", 6);
  g_object_unref(side);
  g_object_unref(upright);
  if (!made) return 1;
  const char* names[] = {"plain JPEG (floor)", "HEIC", "PNG", "rotated JPEG"};
  const char* files[] = {"1-plain.jpg", "2-picture.heic", "3-picture.png", "4-rotated.jpg"};

  // Preparing itself, in this process, once each.
  bench::Runs prepare[4];
  for (int k = 0; k < 4; ++k) {
    auto bytes = std::make_shared<std::string>(ReadAll(folder / files[k]));
    const auto start = Clock::now();
    std::string why;
    const bool ok = mirror::ConvertPicture(bytes, &why) != nullptr;
    prepare[k].Add(bench::Ms(Clock::now() - start));
    if (!ok) std::printf("%s cannot be converted: %s\n", files[k], why.c_str());
  }
  const double longest = std::max({prepare[0].Min(), prepare[1].Min(), prepare[2].Min(), prepare[3].Min()});

  PictureMirror mirror({.dir = folder.string()});
  bench::Runs served[4];
  std::size_t sizes[4] = {};
  // The first pass prepares cold; from then on each request finds its picture ready.
  for (int k = 0; k < 4; ++k) Request(mirror, k + 1);
  for (int round = 0; round < rounds; ++round)
    for (int k = 0; k < 4; ++k) {
      std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(longest * 1.5) + 200));
      const double ms = Request(mirror, k + 1, &sizes[k]);
      if (ms < 0) {
        std::printf("request for %s failed\n", names[k]);
        return 1;
      }
      served[k].Add(ms);
    }
  std::printf("\nrequest to last byte, 24 MP pictures prepared ahead, %d rounds:\n", rounds);
  for (int k = 0; k < 4; ++k) {
    char label[80];
    std::snprintf(label, sizeof label, "%s (%.1f MB)", names[k], sizes[k] / 1e6);
    Print(label, served[k], k ? &served[0] : nullptr);
  }
  std::printf("preparing (read from memory, converted, once each):\n");
  for (int k = 0; k < 4; ++k) Print(names[k], prepare[k], nullptr);
  return 0;
}

// A small JPEG of its own, for folders of many files.
std::string TinyJpeg() {
  VipsImage* tiny = Photo(64, 48);
  void* buffer = nullptr;
  std::size_t length = 0;
  vips_jpegsave_buffer(tiny, &buffer, &length, nullptr);
  const std::string jpeg(static_cast<const char*>(buffer), length);
  g_free(buffer);
  g_object_unref(tiny);
  return jpeg;
}

int StartTime(const fs::path& scratch, int rounds) {
  constexpr int kFolders = 200, kPerFolder = 100;
  const fs::path big = scratch / "library", small = scratch / "one";
  std::printf("\nmaking a folder of %d pictures in %d subfolders...\n", kFolders * kPerFolder, kFolders);
  std::fflush(stdout);
  const std::string jpeg = TinyJpeg();
  for (int f = 1; f <= kFolders; ++f) {
    const fs::path sub = big / ("2024-" + std::to_string(f));
    fs::create_directories(sub);
    for (int p = 1; p <= kPerFolder; ++p) std::ofstream(sub / ("IMG_" + std::to_string(p) + ".jpg")) << jpeg;
  }
  fs::create_directories(small);
  std::ofstream(small / "IMG_1.jpg") << jpeg;

  bench::Runs walk, bigStart, smallStart;
  long bigPeak = 0, smallPeak = 0;
  for (int round = 0; round < rounds; ++round) {
    {
      const auto start = Clock::now();
      const mirror::PictureRoot root(big.string());
      const mirror::WalkResult result = mirror::Walk(root, 0);
      walk.Add(bench::Ms(Clock::now() - start));
      if (result.pictures.size() != kFolders * kPerFolder)
        std::printf("the walk found %zu\n", result.pictures.size());
    }
    for (int which = 0; which < 2; ++which) {
      const bool bigFirst = round % 2 == 0;
      const bool isBig = (which == 0) == bigFirst;
      const auto start = Clock::now();
      PictureMirror mirror({.dir = (isBig ? big : small).string()});
      const double ms = Request(mirror, 1);
      const double total = bench::Ms(Clock::now() - start);
      if (ms < 0) {
        std::printf("the first request failed\n");
        return 1;
      }
      (isBig ? bigStart : smallStart).Add(total);
      (isBig ? bigPeak : smallPeak) =
          std::max(isBig ? bigPeak : smallPeak, bench::StatusKiB(mirror.Pid(), "VmHWM:"));
    }
  }
  std::printf("\nmirror start to the first picture's last byte, %d rounds:\n", rounds);
  Print("one picture (floor)", smallStart, nullptr);
  Print("20,000 pictures in 200 subfolders", bigStart, &smallStart);
  Print("the launcher's walk of the 20,000", walk, nullptr);
  std::printf(
      "mirror peak memory: one picture %.1f MiB, 20,000 pictures %.1f MiB: %.2f MiB per thousand files\n",
      smallPeak / 1024.0, bigPeak / 1024.0, (bigPeak - smallPeak) / 1024.0 / 20.0);
  return 0;
}

// A request a second, as the program asks at Fast, for `requests` requests.
struct Paced {
  bench::Runs waits;
  int changes = 0, failures = 0;
};

Paced AtThePace(const PictureMirror& mirror, int requests) {
  Paced paced;
  std::size_t previous = 0;
  for (int i = 0; i < requests; ++i) {
    const auto start = Clock::now();
    std::size_t bytes = 0;
    const double ms = Request(mirror, 1, &bytes);
    if (ms < 0) {
      ++paced.failures;
    } else {
      paced.waits.Add(ms);
      paced.changes += i > 0 && bytes != previous;
      previous = bytes;
    }
    std::this_thread::sleep_until(start + std::chrono::seconds(1));
  }
  return paced;
}

int HostileWait(const fs::path& scratch, int rounds) {
  const fs::path plain = scratch / "plain", hostile = scratch / "hostile";
  fs::create_directories(plain);
  fs::create_directories(hostile);
  std::printf("\nmaking ordinary pictures and hostile files...\n");
  std::fflush(stdout);
  // Ordinary 2-megapixel photographs, each of its own size so that a change is seen in the bytes.
  for (int k = 1; k <= 6; ++k) {
    VipsImage* photo = Photo(1600 + 16 * k, 1200);
    const std::string name = "photo-" + std::to_string(2 * k) + ".jpg";
    if (!Write(photo, plain / name) || !Write(photo, hostile / name)) return 1;
    g_object_unref(photo);
  }
  std::ofstream(hostile / "photo-3-zeros.png", std::ios::binary) << hostile::ZeroPng(16000, 16000, 4);
  std::ofstream(hostile / "photo-7-scans.jpg", std::ios::binary)
      << hostile::RepeatedScanJpeg(8000, 8000, 1, false, 5000, 6);
  std::printf("hostile: %s %.1f MB, %s %.1f MB\n", "PNG of zeros 16000^2 RGBA16",
              fs::file_size(hostile / "photo-3-zeros.png") / 1e6, "progressive JPEG 8000^2, 5000 scans",
              fs::file_size(hostile / "photo-7-scans.jpg") / 1e6);
  const int requests = 8 * std::max(2, rounds / 2);
  bench::Runs waits[2];
  int changes[2] = {}, failures[2] = {}, asked[2] = {};
  for (int which = 0; which < 2; ++which) {
    PictureMirror mirror({.dir = (which ? hostile : plain).string()});
    const Paced paced = AtThePace(mirror, requests);
    waits[which] = paced.waits;
    changes[which] = paced.changes;
    failures[which] = paced.failures;
    asked[which] = requests;
  }
  std::printf("\nrequest to last byte at a request a second (%d requests), first pass included:\n", requests);
  Print("ordinary pictures alone (floor)", waits[0], nullptr);
  Print("beside a PNG of zeros and a JPEG of many scans", waits[1], &waits[0]);
  for (int which = 0; which < 2; ++which)
    std::printf("  %-48s %d of %d requests changed the picture, %d failed, longest wait %.0f ms\n",
                which ? "with hostile files" : "ordinary alone", changes[which], asked[which] - 1,
                failures[which], waits[which].Max());
  return 0;
}

int ChurnErrors(const fs::path& scratch) {
  const fs::path folder = scratch / "churn";
  fs::create_directories(folder);
  VipsImage* photo = Photo(64, 48);
  const bool made = Write(photo, folder / "steady.jpg") && Write(photo, scratch / "elsewhere.jpg");
  g_object_unref(photo);
  if (!made) return 1;
  const std::string good = ReadAll(folder / "steady.jpg");
  PictureMirror mirror({.dir = folder.string()});
  constexpr int kRequests = 1500;
  int errors = 0;
  bench::Runs times;
  {
    const hostile_files::SwappedName swapped(folder / "swapped.jpg", good, scratch / "elsewhere.jpg");
    for (int i = 0; i < kRequests; ++i) {
      const double ms = Request(mirror, 1);
      if (ms < 0) {
        ++errors;
      } else {
        times.Add(ms);
      }
    }
  }
  std::printf("\na folder changing under the show, %d requests as fast as answered:\n", kRequests);
  std::printf("  %-48s %d requests without a picture\n", "errors", errors);
  Print("request to last byte", times, nullptr);
  return 0;
}

int WalkCost(const fs::path& scratch, int rounds) {
  constexpr int kFiles = 10000;
  const fs::path folder = scratch / "ten-thousand";
  fs::create_directories(folder);
  const std::string jpeg = TinyJpeg();
  for (int k = 1; k <= kFiles; ++k) std::ofstream(folder / ("IMG_" + std::to_string(k) + ".jpg")) << jpeg;
  bench::Runs names, content;
  for (int round = 0; round < rounds; ++round) {
    {
      // The floor: every name and its status, nothing opened.
      const auto start = Clock::now();
      DIR* dir = ::opendir(folder.c_str());
      std::size_t regular = 0;
      while (const dirent* e = ::readdir(dir)) {
        struct stat st {};
        if (e->d_name[0] != '.' && ::fstatat(::dirfd(dir), e->d_name, &st, 0) == 0)
          regular += S_ISREG(st.st_mode);
      }
      ::closedir(dir);
      names.Add(bench::Ms(Clock::now() - start));
      if (regular != kFiles) std::printf("the floor saw %zu\n", regular);
    }
    const auto start = Clock::now();
    const mirror::PictureRoot root(folder.string());
    const mirror::WalkResult walk = mirror::Walk(root, 0);
    content.Add(bench::Ms(Clock::now() - start));
    if (walk.pictures.size() != kFiles) std::printf("the walk found %zu\n", walk.pictures.size());
  }
  std::printf("\nwalking %d files (disk cache warm), %d rounds:\n", kFiles, rounds);
  Print("names and status only (floor)", names, nullptr);
  Print("the walk: each file opened, 64 bytes read, sorted", content, &names);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  if (VIPS_INIT(argv[0]) != 0) return 1;
  curl_global_init(CURL_GLOBAL_DEFAULT);
  std::string pattern = (fs::temp_directory_path() / "lumastra-bench-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return 1;
  const fs::path scratch = pattern;
  const int only = argc > 2 ? std::atoi(argv[2]) : 0;
  int result = 0;
  if (!only || only == 1) result = ConversionRatio(scratch, rounds);
  if (result == 0 && (!only || only == 2)) result = StartTime(scratch, rounds);
  if (result == 0 && (!only || only == 3)) result = HostileWait(scratch, rounds);
  if (result == 0 && (!only || only == 4)) result = ChurnErrors(scratch);
  if (result == 0 && (!only || only == 5)) result = WalkCost(scratch, rounds);
  std::error_code ec;
  fs::remove_all(scratch, ec);
  return result;
}
