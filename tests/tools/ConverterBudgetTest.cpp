// The picture mirror's budgets of work, memory and disk for one picture, against hostile files of
// a few KB to 2 MB whose headers claim hundreds of megapixels, scans that a progressive JPEG
// repeats, and pixels of 8 to 32 bytes (HostilePictures.h): each is refused before it is decoded,
// or served within its budget; a preparation stops when it is cancelled or its deadline passes;
// and the mirror itself, serving such a folder, stays under its memory bound with its converters
// and writes nothing to disk.

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <turbojpeg.h>
#include <unistd.h>
#include <vips/vips.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fetch/PictureTable.h"
#include "tests/support/BoundedThread.h"
#include "tests/support/Mirror.h"
#include "tests/support/ProcessStatus.h"
#include "tests/support/Scratch.h"
#include "tests/tools/ConverterProcesses.h"
#include "tests/tools/HostilePictures.h"
#include "tools/picture-mirror/LosslessTurn.h"
#include "tools/picture-mirror/PictureBudget.h"

namespace {

namespace fs = std::filesystem;

struct Size {
  int width = 0, height = 0;
};

Size JpegSize(const std::string& jpeg) {
  Size size;
  int subsampling = 0, colourspace = 0;
  tjhandle handle = tjInitDecompress();
  if (tjDecompressHeader3(handle, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size(),
                          &size.width, &size.height, &subsampling, &colourspace) != 0)
    size = {};
  tjDestroy(handle);
  return size;
}

// A 16-bit RGBA picture that, at four bytes a pixel, would be held whole to be turned; at its
// real eight it is shrunk to fit beside the JPEG written.
std::string TurnedRgba16Tiff() { return hostile::ZeroTiff(9000, 7000, 4, 16, 1, 6, 8); }
constexpr std::uint64_t kTurnedRgba16Fits = mirror::kPreparationBytes / (8 + mirror::kWrittenBytesPerPixel);

// A 16-bit RGBA JPEG XL of zeros, lossless: libjxl's planes beside libvips's buffer take 24 bytes
// a pixel, over the budget at 25 megapixels.
std::string Rgba16JpegXl(int side) {
  VipsImage *black = nullptr, *wide = nullptr;
  EXPECT_EQ(vips_black(&black, side, side, "bands", 4, nullptr), 0);
  EXPECT_EQ(vips_cast(black, &wide, VIPS_FORMAT_USHORT, nullptr), 0);
  wide->Type = VIPS_INTERPRETATION_RGB16;
  void* buffer = nullptr;
  std::size_t length = 0;
  EXPECT_EQ(vips_jxlsave_buffer(wide, &buffer, &length, "lossless", TRUE, "effort", 3, nullptr), 0)
      << vips_error_buffer();
  std::string bytes(static_cast<const char*>(buffer), length);
  g_free(buffer);
  g_object_unref(wide);
  g_object_unref(black);
  return bytes;
}

struct Case {
  const char* name;
  std::function<std::string()> make;
  const char* refusal;  // a word of the reason, or nullptr: served
  Size served = {};     // the size served, upright (0: any)
};

class ConverterBudget : public ::testing::TestWithParam<Case> {};

TEST_P(ConverterBudget, EachHostileFileIsRefusedBeforeDecodingOrServedWithinItsBudget) {
  const Case& c = GetParam();
  auto bytes = std::make_shared<std::string>(c.make());
  ASSERT_LT(bytes->size(), std::size_t{3} << 20) << "a hostile file is small";
  std::string why;
  const auto picture = mirror::ConvertPicture(bytes, &why);
  if (c.refusal) {
    EXPECT_EQ(picture, nullptr);
    EXPECT_NE(why.find(c.refusal), std::string::npos) << why;
    return;
  }
  ASSERT_NE(picture, nullptr) << why;
  const Size size = JpegSize(*picture);
  EXPECT_GT(size.width, 0);
  if (c.served.width) {
    EXPECT_EQ(size.width, c.served.width);
    EXPECT_EQ(size.height, c.served.height);
  }
}

std::vector<Case> Cases() {
  using hostile::RepeatedScanJpeg;
  return {
      // The program's scan limit: within it the lossless turn, beyond it a JPEG encoded again;
      // the count alone costs little (100,000 scans over a small picture), the scans over many
      // blocks are what is refused.
      {"scans_500_turned_losslessly",
       [] { return RepeatedScanJpeg(64, 48, 1, false, 499, 6); },
       nullptr,
       {48, 64}},
      {"scans_501_encoded_again",
       [] { return RepeatedScanJpeg(64, 48, 1, false, 500, 6); },
       nullptr,
       {48, 64}},
      {"scans_100000_small_encoded_again",
       [] { return RepeatedScanJpeg(16, 16, 1, false, 100000); },
       nullptr,
       {16, 16}},
      {"scans_20000_refused", [] { return RepeatedScanJpeg(8000, 8000, 1, false, 20000, 6); },
       "too much work"},
      // The work of the scans over the blocks: 24 empty AC scans over 8000 x 8000 are within
      // it, 40 are not.
      {"work_24_scans_served",
       [] { return RepeatedScanJpeg(8000, 8000, 1, false, 24, 6); },
       nullptr,
       {8000, 8000}},
      {"work_40_scans_refused", [] { return RepeatedScanJpeg(8000, 8000, 1, false, 40, 6); },
       "too much work"},
      // libjpeg's coefficients of a progressive picture, held whole whatever it is shrunk to.
      {"progressive_23168_refused", [] { return RepeatedScanJpeg(23168, 23168, 3, true, 3); },
       "memory budget"},
      // Decoding alone: 1.6 GB of zeros from 1.5 MB.
      {"png_529_megapixels_refused", [] { return hostile::ZeroPng(23000, 23000, 3); }, "3 bytes a pixel"},
      {"tiff_float_8_bands_refused", [] { return hostile::ZeroTiff(11000, 11000, 8, 32, 3, 6, 8); },
       "32 bytes a pixel"},
      // One strip of the whole picture: libtiff reads it at once.
      {"tiff_one_strip_refused", [] { return hostile::ZeroTiff(12000, 12000, 3, 16, 1, 1, 12000); },
       "memory budget"},
      {"jpeg_xl_16_bit_refused", [] { return Rgba16JpegXl(5000); }, "memory budget"},
  };
}

INSTANTIATE_TEST_SUITE_P(Files, ConverterBudget, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.name);
                         });

TEST(ConverterBudgetShrink, ASixteenBitPictureTurnedIsShrunkByItsRealBytesAPixel) {
  auto bytes = std::make_shared<std::string>(TurnedRgba16Tiff());
  std::string why;
  const auto picture = mirror::ConvertPicture(bytes, &why);
  ASSERT_NE(picture, nullptr) << why;
  const Size size = JpegSize(*picture);
  // Upright (stored 9000 wide, turned by orientation 6) and within what fits.
  EXPECT_LT(size.width, size.height);
  EXPECT_LE(std::uint64_t(size.width) * std::uint64_t(size.height), kTurnedRgba16Fits);
  EXPECT_GT(std::uint64_t(size.width) * std::uint64_t(size.height), kTurnedRgba16Fits * 9 / 10);
}

// The lossless turn holds one set of coefficients where TurboJPEG's holds two; its pictures are
// TurboJPEG's, pixel for pixel, for every orientation, sampling and size, and it refuses what
// TurboJPEG's perfect transform refuses (an edge that a mirror would move off a whole MCU).
std::string TurboTurn(const std::string& jpeg, int orientation) {
  static constexpr int kOps[] = {TJXOP_NONE,      TJXOP_NONE,  TJXOP_HFLIP,      TJXOP_ROT180, TJXOP_VFLIP,
                                 TJXOP_TRANSPOSE, TJXOP_ROT90, TJXOP_TRANSVERSE, TJXOP_ROT270};
  tjhandle handle = tjInitTransform();
  tjtransform transform{};
  transform.op = kOps[orientation];
  transform.options = TJXOPT_PERFECT | TJXOPT_COPYNONE;
  unsigned char* out = nullptr;
  unsigned long size = 0;
  std::string turned;
  if (tjTransform(handle, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size(), 1, &out, &size,
                  &transform, 0) == 0)
    turned.assign(reinterpret_cast<const char*>(out), size);
  tjFree(out);
  tjDestroy(handle);
  return turned;
}

std::vector<unsigned char> Pixels(const std::string& jpeg) {
  std::vector<unsigned char> pixels;
  tjhandle handle = tjInitDecompress();
  int width = 0, height = 0, subsampling = 0, colourspace = 0;
  const auto* data = reinterpret_cast<const unsigned char*>(jpeg.data());
  if (tjDecompressHeader3(handle, data, jpeg.size(), &width, &height, &subsampling, &colourspace) == 0) {
    pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3 + 8);
    pixels[0] = static_cast<unsigned char>(width);
    pixels[1] = static_cast<unsigned char>(height);
    if (tjDecompress2(handle, data, jpeg.size(), pixels.data() + 8, width, 0, height, TJPF_RGB, 0) != 0)
      pixels.clear();
  }
  tjDestroy(handle);
  return pixels;
}

struct TurnCase {
  int width, height, bands;
  const char* options;  // as libvips writes the JPEG
};

TEST(LosslessTurn, EveryOrientationGivesTurboJpegsPictureHoldingOneSetOfCoefficients) {
  const TurnCase cases[] = {{64, 48, 3, "[Q=90,subsample_mode=on]"},
                            {64, 48, 3, "[Q=90,subsample_mode=off]"},
                            {70, 50, 3, "[Q=90,subsample_mode=on]"},
                            {72, 56, 3, "[Q=90,subsample_mode=off]"},
                            {80, 40, 3, "[Q=90,interlace]"},
                            {66, 47, 1, "[Q=90]"},
                            {96, 64, 3, "[Q=75,subsample_mode=on,interlace]"}};
  for (const TurnCase& c : cases) {
    VipsImage *noise = nullptr, *grey = nullptr, *picture = nullptr;
    ASSERT_EQ(vips_gaussnoise(&noise, c.width, c.height, "sigma", 60.0, "mean", 128.0, nullptr), 0);
    ASSERT_EQ(vips_cast_uchar(noise, &grey, nullptr), 0);
    if (c.bands == 3) {
      VipsImage *xyz = nullptr, *x = nullptr, *ramp = nullptr;
      ASSERT_EQ(vips_xyz(&xyz, c.width, c.height, nullptr), 0);
      ASSERT_EQ(vips_extract_band(xyz, &x, 0, nullptr), 0);
      ASSERT_EQ(vips_linear1(x, &ramp, 3.0, 0.0, "uchar", TRUE, nullptr), 0);
      VipsImage* bands[3] = {grey, ramp, grey};
      ASSERT_EQ(vips_bandjoin(bands, &picture, 3, nullptr), 0);
      for (VipsImage* i : {xyz, x, ramp}) g_object_unref(i);
    } else {
      picture = grey;
      g_object_ref(grey);
    }
    void* buffer = nullptr;
    std::size_t length = 0;
    ASSERT_EQ(vips_image_write_to_buffer(picture, (std::string(".jpg") + c.options).c_str(), &buffer, &length,
                                         nullptr),
              0);
    const std::string jpeg(static_cast<const char*>(buffer), length);
    g_free(buffer);
    for (VipsImage* i : {noise, grey, picture}) g_object_unref(i);
    for (int orientation = 2; orientation <= 8; ++orientation) {
      SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + c.options + ", orientation " +
                   std::to_string(orientation));
      const std::string reference = TurboTurn(jpeg, orientation);
      const auto turned = mirror::TurnLosslessly(jpeg, orientation);
      ASSERT_EQ(turned == nullptr, reference.empty());
      if (turned) {
        EXPECT_EQ(Pixels(*turned), Pixels(reference));
      }
    }
  }
  // What libjpeg cannot read ends in its error exit, and in nothing.
  EXPECT_EQ(mirror::TurnLosslessly(std::string("\xFF\xD8\xFF\xDB\x00\x03\x00\xFF\xD9", 9), 6), nullptr);
}

// Two large preparations at once share the one memory budget: the second waits for the first, so
// the process's peak stays near that of one (here 390 MiB alone, 470 for two; 740 if they overlap).
TEST(ConverterBudgetShare, TwoLargePreparationsAtOnceStayWithinOneBudget) {
  const std::string tiff = TurnedRgba16Tiff();
  std::string why;
  ASSERT_NE(mirror::ConvertPicture(std::make_shared<std::string>(tiff), &why), nullptr) << why;
  const long alone = lumastra_test::StatusKiB(::getpid(), "VmHWM:");
  std::shared_ptr<const std::string> pictures[2];
  std::string whys[2];
  lumastra_test::BoundedThread second(
      [&] { pictures[1] = mirror::ConvertPicture(std::make_shared<std::string>(tiff), &whys[1]); });
  pictures[0] = mirror::ConvertPicture(std::make_shared<std::string>(tiff), &whys[0]);
  second.Join(std::chrono::seconds(120), "the second preparation");
  EXPECT_NE(pictures[0], nullptr) << whys[0];
  EXPECT_NE(pictures[1], nullptr) << whys[1];
  const long both = lumastra_test::StatusKiB(::getpid(), "VmHWM:");
  ASSERT_GT(alone, 0);
  EXPECT_LT(both, alone * 3 / 2) << "alone " << alone << " KiB";
}

// A preparation given up: by the caller's cancel, before or while it decodes, or by its deadline.
struct Stop {
  const char* name;
  std::function<std::string()> make;
  int cancelAfterMs;  // -1: never; 0: before the call
  int deadlineMs;     // -1: none
  const char* reason;
};

class ConverterStop : public ::testing::TestWithParam<Stop> {};

TEST_P(ConverterStop, APreparationStopsWhenCancelledOrPastItsDeadline) {
  const Stop& s = GetParam();
  auto bytes = std::make_shared<std::string>(s.make());
  std::atomic<bool> cancel{s.cancelAfterMs == 0};
  mirror::ConvertBudget budget;
  budget.cancel = &cancel;
  if (s.deadlineMs >= 0)
    budget.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(s.deadlineMs);
  std::optional<lumastra_test::BoundedThread> canceller;
  if (s.cancelAfterMs > 0)
    canceller.emplace([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(s.cancelAfterMs));
      cancel = true;
    });
  std::string why;
  // Each of these pictures takes well over a second to prepare whole; stopped, it is refused.
  const auto picture = mirror::ConvertPicture(bytes, &why, budget);
  if (canceller) canceller->Join(std::chrono::seconds(60), "the canceller");
  EXPECT_EQ(picture, nullptr);
  EXPECT_NE(why.find(s.reason), std::string::npos) << why;
}

std::string BigPng() { return hostile::ZeroPng(11000, 11000, 4); }               // 121 MP, decoded in strips
std::string HeldTiff() { return hostile::ZeroTiff(9000, 9000, 3, 8, 1, 6, 8); }  // held whole, turned

INSTANTIATE_TEST_SUITE_P(
    Stops, ConverterStop,
    ::testing::Values(Stop{"cancelled_before", BigPng, 0, -1, "given up"},
                      Stop{"cancelled_while_decoding", BigPng, 30, -1, "given up"},
                      Stop{"cancelled_while_held_whole", HeldTiff, 30, -1, "given up"},
                      Stop{"cancelled_while_shrinking_to_turn", TurnedRgba16Tiff, 30, -1, "given up"},
                      Stop{"past_its_deadline", BigPng, -1, 30, "time budget"}),
    [](const ::testing::TestParamInfo<Stop>& info) { return std::string(info.param.name); });

// The mirror serving a folder of such files beside one good picture: every request gets a picture,
// the mirror's peak stays under what a picture the program can show whole may cost, and nothing
// is written to its temporary folder.
std::size_t Collect(char* data, std::size_t size, std::size_t count, void* body) {
  static_cast<std::string*>(body)->append(data, size * count);
  return size * count;
}

// The status of the answer to the table's address `request` through the mirror, its body given to
// write.
long Get(const PictureMirror& mirror, int request, curl_write_callback write, void* data) {
  long status = 0;
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, GetPictureAddress(request).str().c_str());
  curl_easy_setopt(curl, CURLOPT_PROXY, mirror.ProxyUrl().c_str());
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, data);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);  // a safety net against a hang, not a measure
  EXPECT_EQ(curl_easy_perform(curl), CURLE_OK);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  return status;
}

TEST(ConverterBudgetMirror, AFolderOfHostileFilesIsServedWithinTheMemoryBoundAndNothingOnDisk) {
  const fs::path scratch = lumastra_test::MakeScratchFolder("converter-budget");
  const fs::path folder = scratch / "pictures", temporary = scratch / "tmp";
  fs::create_directories(folder);
  fs::create_directories(temporary);
  auto write = [&](const char* name, const std::string& bytes) {
    std::ofstream(folder / name, std::ios::binary) << bytes;
  };
  write("1-good.jpg", hostile::RepeatedScanJpeg(640, 480, 3, true, 3));
  write("2-scans.jpg", hostile::RepeatedScanJpeg(8000, 8000, 1, false, 20000, 6));
  write("3-progressive.jpg", hostile::RepeatedScanJpeg(23168, 23168, 3, true, 3));
  write("4-zeros.png", hostile::ZeroPng(23000, 23000, 3));
  write("5-float.tif", hostile::ZeroTiff(11000, 11000, 8, 32, 3, 6, 8));
  write("6-rgba16.tif", TurnedRgba16Tiff());
  write("7-strip.tif", hostile::ZeroTiff(12000, 12000, 3, 16, 1, 1, 12000));
  // Within the ceiling, upright: decoded in strips, never held whole (1.1 GB at 16-bit RGBA).
  write("8-rgba16-upright.tif", hostile::ZeroTiff(11000, 12000, 4, 16, 1, 1, 8));

  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, temporary.c_str(), IN_CREATE), 0);
  {
    PictureMirror mirror({.dir = folder.string(), .environment = {"TMPDIR=" + temporary.string()}});
    converter_processes::TreePeak together(mirror.Pid());
    std::set<std::pair<int, int>> sizes;
    // Six requests at least, and more while the slow pictures are still being prepared: a request
    // does not wait long for one (it gets the picture on the screen again), so how many requests
    // it takes to see them all depends on the machine's load, not on the mirror.
    auto allServed = [&] {
      return sizes.count({640, 480}) && sizes.count({11000, 12000}) && sizes.size() >= 3;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int request = 1; request <= 6 || (!allServed() && std::chrono::steady_clock::now() < deadline);
         ++request) {
      std::string body;
      ASSERT_EQ(Get(mirror, (request - 1) % 6 + 1, Collect, &body), 200) << "request " << request;
      const Size size = JpegSize(body);
      sizes.insert({size.width, size.height});
      // Past the first passes a request no longer waits for a picture still being prepared: a
      // pause, so that the requests leave the processor to the preparations.
      if (request >= 6) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The good picture, the shrunk one and the upright one at full size, and nothing else.
    EXPECT_EQ(sizes.size(), 3u);
    EXPECT_EQ(sizes.count({640, 480}), 1u);
    EXPECT_EQ(sizes.count({11000, 12000}), 1u);
    const long peakKiB = lumastra_test::StatusKiB(mirror.Pid(), "VmHWM:");
    ASSERT_GT(peakKiB, 0);
    EXPECT_LT(peakKiB, 768 * 1024) << "the mirror's peak";
    EXPECT_LT(together.PeakKiB(), 768 * 1024) << "the peak of the mirror and its converters together";
  }
  char events[4096];
  EXPECT_LE(::read(watch, events, sizeof events), 0) << "the mirror wrote in its temporary folder";
  ::close(watch);
  std::error_code ec;
  fs::remove_all(scratch, ec);
}

// Two large preparations through the mirror, each in a converter of its own: the second begins
// beside the first once that one is slower than a request's patience, and waits for the memory
// the first holds, so that the mirror and its converters together stay near the peak of one
// (here 440 MiB alone, 470 for both; 690 when the second does not wait).
TEST(ConverterBudgetMirror, TwoLargePreparationsAtOnceShareOneBudgetAcrossTheirConverters) {
  const fs::path scratch = lumastra_test::MakeScratchFolder("converter-share");
  // 16-bit RGBA, shrunk to fit the budget and held whole to be turned: about two seconds each.
  // Turned by orientation 6, one is served tall, the other wide.
  const std::string tall = hostile::ZeroTiff(12000, 9000, 4, 16, 1, 6, 8);
  const std::string wide = hostile::ZeroTiff(9000, 12000, 4, 16, 1, 6, 8);
  auto peakKiB = [&](const fs::path& folder) {
    PictureMirror mirror({.dir = folder.string()});
    converter_processes::TreePeak together(mirror.Pid());
    std::set<bool> tallness;  // of the pictures served
    const std::size_t files = static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), {}));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (tallness.size() < files && std::chrono::steady_clock::now() < deadline) {
      std::string body;
      EXPECT_EQ(Get(mirror, 1, Collect, &body), 200);
      const Size size = JpegSize(body);
      if (size.width > 0) tallness.insert(size.width < size.height);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(tallness.size(), files) << folder;
    return together.PeakKiB();
  };
  fs::create_directories(scratch / "alone");
  std::ofstream(scratch / "alone" / "1.tif", std::ios::binary) << tall;
  fs::create_directories(scratch / "both");
  std::ofstream(scratch / "both" / "1.tif", std::ios::binary) << tall;
  std::ofstream(scratch / "both" / "2.tif", std::ios::binary) << wide;
  const long alone = peakKiB(scratch / "alone");
  const long both = peakKiB(scratch / "both");
  ASSERT_GT(alone, 0);
  EXPECT_LT(both, alone * 5 / 4) << "alone " << alone << " KiB";
  std::error_code ec;
  fs::remove_all(scratch, ec);
}

// JPEGs served as they are, each of hundreds of MiB (a small picture followed by zeros, which no
// decoder reads: sparse on disk, whole in memory): beside the one on the screen the mirror holds
// one ahead, as two do not fit in a preparation's budget, and none before it.
std::size_t Count(char*, std::size_t size, std::size_t count, void* total) {
  *static_cast<std::uint64_t*>(total) += size * count;
  return size * count;
}

TEST(ConverterBudgetMirror, AFolderOfJpegsOfHundredsOfMiBHoldsOneAheadOfThePictureOnTheScreen) {
  constexpr std::uint64_t kFile = std::uint64_t{300} << 20;
  static_assert(2 * kFile > mirror::kPreparationBytes);
  const fs::path scratch = lumastra_test::MakeScratchFolder("converter-held");
  const std::string picture = hostile::RepeatedScanJpeg(640, 480, 3, true, 3);
  for (const char* name : {"1.jpg", "2.jpg", "3.jpg"}) {
    std::ofstream(scratch / name, std::ios::binary) << picture;
    fs::resize_file(scratch / name, kFile);
  }
  {
    PictureMirror mirror({.dir = scratch.string()});
    for (int request = 1; request <= 4; ++request) {
      std::uint64_t bytes = 0;
      ASSERT_EQ(Get(mirror, request, Count, &bytes), 200) << "request " << request;
      EXPECT_EQ(bytes, kFile) << "request " << request;
      // The show's pace: the mirror prepares as far ahead as it will meanwhile.
      std::this_thread::sleep_for(std::chrono::milliseconds(600));
    }
    const long peakKiB = lumastra_test::StatusKiB(mirror.Pid(), "VmHWM:");
    ASSERT_GT(peakKiB, 0);
    EXPECT_LT(std::uint64_t(peakKiB) << 10, 3 * kFile) << "the mirror's peak: three of the files at once";
  }
  std::error_code ec;
  fs::remove_all(scratch, ec);
}

}  // namespace
