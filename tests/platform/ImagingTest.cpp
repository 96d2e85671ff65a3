// The imaging kit below the windows: the JPEG reader, the fit rule and the halftone dither.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/imaging/FitRule.h"
#include "platform/imaging/Halftone.h"
#include "platform/imaging/JpegFile.h"
#include "tests/support/DataFiles.h"
#include "tests/support/TestPictures.h"

namespace {
using platform::JpegResult;

using lumastra_test::Data;

// Tests the JPEG reader, the bitmap class, the fit layout and the halftone dither without a
// window. The pictures are fixture files or are written by the tests into the temporary folder,
// where sizes, segments and scan counts can be set exactly. The loading tests check the result
// code and also what becomes of the caller's bitmap, its memory and the open descriptors. Layout
// and dither are compared with values worked out by hand.
int OpenDescriptors() {
  int n = 0;
  // The count includes "." and ".." and the descriptor of this very listing. They are there at
  // each call, so two counts can still be compared.
  if (DIR* d = ::opendir("/proc/self/fd")) {
    while (::readdir(d)) ++n;
    ::closedir(d);
  }
  return n;
}

// The shape counts for successful loads; the failing cases leave it at zero and it is not looked
// at.
struct LoadCase {
  const char* file;
  JpegResult result;
  int width, height, bitCount;
};

// Found by gtest through the argument's type, so a failure names the file instead of dumping
// bytes.
void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.file; }

class JpegLoad : public ::testing::TestWithParam<LoadCase> {};

TEST_P(JpegLoad, ResultAndShape) {
  const LoadCase& c = GetParam();
  CDib picture;
  // No fixture that loads is 3 by 2, so this size afterwards means the bitmap was left alone.
  ASSERT_TRUE(picture.Create(3, 2, 24));
  const int before = OpenDescriptors();
  EXPECT_EQ(platform::ReadJPEGFile(Data(c.file).c_str(), picture), c.result);
  EXPECT_EQ(OpenDescriptors(), before) << "the file must be closed on every path";
  if (c.result == JpegResult::ok) {
    EXPECT_EQ(picture.GetWidth(), c.width);
    EXPECT_EQ(picture.GetHeight(), c.height);
    EXPECT_EQ(picture.GetBitCount(), c.bitCount);
  } else {
    // A failed load hands back the caller's bitmap untouched.
    EXPECT_EQ(picture.GetWidth(), 3);
    EXPECT_EQ(picture.GetHeight(), 2);
  }
}

INSTANTIATE_TEST_SUITE_P(Files, JpegLoad,
                         ::testing::Values(LoadCase{"colour.jpg", JpegResult::ok, 40, 30, 24},
                                           LoadCase{"grey.jpg", JpegResult::ok, 32, 24, 8},
                                           LoadCase{"html-page.jpg", JpegResult::failed, 0, 0, 0},
                                           LoadCase{"empty.jpg", JpegResult::failed, 0, 0, 0},
                                           LoadCase{"cut-off.jpg", JpegResult::failed, 0, 0, 0},
                                           LoadCase{"corrupt-data.jpg", JpegResult::failed, 0, 0, 0},
                                           LoadCase{"four-channel.jpg", JpegResult::failed, 0, 0, 0},
                                           LoadCase{"missing.jpg", JpegResult::failed, 0, 0, 0},
                                           LoadCase{"too-large.jpg", JpegResult::failed, 0, 0, 0}),
                         [](const auto& info) { return lumastra_test::FixtureName(info.param.file); });

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// GCC announces its sanitizers by macros, Clang through __has_feature. That call sits in a nested
// #if because a preprocessor without it could not parse the line.
#define LUMASTRA_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define LUMASTRA_SANITIZED 1
#endif
#endif

#ifndef LUMASTRA_SANITIZED
// In a death test's child: caps the address space 64 MiB above its present size and loads path.
// 0 when the load reports memory exhausted and hands out nothing.
int LoadUnderAddressCap(const std::string& path) {
  // Lines other than VmSize do not match and leave the value alone; 0 at the end means the size
  // was not found.
  long kib = 0;
  if (std::FILE* status = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, status)) std::sscanf(line, "VmSize: %ld kB", &kib);
    std::fclose(status);
  }
  // Counted in KiB, then turned into bytes: at 200000 kB in use the cap is 265536 * 1024 =
  // 271908864 bytes. The 64 MiB on top suffice for the decoder's own needs but not for a bitmap of
  // 144 MB.
  const rlim_t cap = static_cast<rlim_t>(kib + 64 * 1024) * 1024;
  const rlimit limit{cap, cap};
  // A code of its own, so a cap that could not be set is not mistaken for a wrong load result,
  // which is 1.
  if (kib == 0 || ::setrlimit(RLIMIT_AS, &limit) != 0) return 2;
  CDib picture;
  return platform::ReadJPEGFile(path.c_str(), picture) == JpegResult::noMemory && picture.IsEmpty() ? 0 : 1;
}
#endif

// Only memory that the system refuses is memory exhausted. A small file whose frame header says
// 8000 x 6000 (a 144 MB bitmap, under the ceiling) is loaded in a child whose address space is
// capped just above what it already uses: the bitmap is refused, and the load says so.
TEST(JpegLoadDeathTest, MemoryTheSystemRefusesIsMemoryExhausted) {
#ifdef LUMASTRA_SANITIZED
  GTEST_SKIP() << "the sanitizers reserve more address space than the cap allows";
#else
  const std::string path = ::testing::TempDir() + "/big-header.jpg";
  ASSERT_TRUE(WriteTestJpeg(path, 16, 16, [](int x, int y) {
    return TestRgb{static_cast<unsigned char>(x * 16), static_cast<unsigned char>(y * 16), 0};
  }));
  {
    std::FILE* f = std::fopen(path.c_str(), "r+b");
    ASSERT_TRUE(f);
    std::vector<unsigned char> bytes(4096);
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
    // Searches for the bytes FF C0, which open a baseline frame header. The limit of nine bytes
    // keeps the whole size field inside what was read.
    std::size_t sof = 0;
    while (sof + 9 < bytes.size() && !(bytes[sof] == 0xFF && bytes[sof + 1] == 0xC0)) ++sof;
    ASSERT_LT(sof + 9, bytes.size()) << "no baseline frame header";
    // Big-endian, as JPEG stores it: 6000 is 23 * 256 + 112, and 8000 is 31 * 256 + 64.
    const unsigned char size[] = {6000 >> 8, 6000 & 255, 8000 >> 8, 8000 & 255};  // height, then width
    // Marker, segment length and sample precision take 2 + 2 + 1 bytes, so the height starts at
    // offset 5.
    std::fseek(f, static_cast<long>(sof + 5), SEEK_SET);
    ASSERT_EQ(std::fwrite(size, 1, 4, f), 4u);
    std::fclose(f);
  }
  CDib uncapped;
  // Without the cap the same file fails differently: the bitmap is granted, but data for 16 by 16
  // pixels cannot fill it. This shows that the other result comes from the cap.
  EXPECT_EQ(platform::ReadJPEGFile(path.c_str(), uncapped), JpegResult::failed) << "its data is cut short";
  // The cap is set in the child process and goes with it. _Exit leaves at once, without running
  // exit handlers under the tight limit.
  EXPECT_EXIT(std::_Exit(LoadUnderAddressCap(path)), ::testing::ExitedWithCode(0), "");
  std::remove(path.c_str());
#endif
}

TEST(JpegLoad, ColourAndGreyPixels) {
  CDib colour, grey;
  ASSERT_EQ(platform::ReadJPEGFile(Data("colour.jpg").c_str(), colour), JpegResult::ok);
  ASSERT_EQ(platform::ReadJPEGFile(Data("grey.jpg").c_str(), grey), JpegResult::ok);
  // JPEG is lossy, so a channel may be off by up to 11.
  auto near = [](COLORREF c, int r, int g, int b) {
    return std::abs(GetRValue(c) - r) < 12 && std::abs(GetGValue(c) - g) < 12 &&
           std::abs(GetBValue(c) - b) < 12;
  };
  EXPECT_TRUE(near(colour.GetPixel(5, 5), 255, 0, 0));
  EXPECT_TRUE(near(colour.GetPixel(30, 5), 0, 255, 0));
  EXPECT_TRUE(near(colour.GetPixel(5, 25), 0, 0, 255));
  EXPECT_TRUE(near(colour.GetPixel(30, 25), 255, 255, 255));
  ASSERT_TRUE(grey.HasColorTable());
  // Entry i must be grey level i, so that a pixel's byte is its brightness.
  for (int i = 0; i < 256; ++i) {
    const COLORREF c = grey.GetColorTable()[static_cast<std::size_t>(i)];
    EXPECT_TRUE(GetRValue(c) == i && GetGValue(c) == i && GetBValue(c) == i);
  }
  // The gradient runs white at the top to black at the bottom.
  EXPECT_GT(GetRValue(grey.GetPixel(16, 0)), 230);
  EXPECT_LT(GetRValue(grey.GetPixel(16, 23)), 25);
}

TEST(Dib, RowsArePaddedAndSizesBeyondTheCeilingRefused) {
  // Rows are filled up to a multiple of four bytes: five pixels of 24 bits are 15 bytes, padded to
  // 16; at 8 bits, 5 become 8.
  EXPECT_EQ(CDib::RowBytes(5, 24), 16u);
  EXPECT_EQ(CDib::RowBytes(5, 8), 8u);
  CDib dib;
  // Rows of 196500 bytes times 65500 come to about 12.9 billion bytes, which also do not fit in 32
  // bits.
  EXPECT_FALSE(dib.Create(65500, 65500, 24));
  EXPECT_TRUE(dib.IsEmpty());
}

TEST(Dib, LargeMemoryIsReusedForAPictureOfTheSameBytesAndMadeAnewForAnyOtherSize) {
  CDib dib;
  // 2 MiB and more: kept only for as many bytes (turned: as many), else exactly the picture's.
  const struct {
    int width, height, bitCount;
    bool sameMemory;
  } steps[] = {{2000, 1500, 24, false},
               {1500, 2000, 24, true},
               {2000, 1500, 8, false},
               {3000, 2000, 24, false},
               {2000, 1500, 24, false},
               {2000, 1500, 24, true},
               // Under 2 MiB, a picture that fits keeps it, one that does not gets its own.
               {400, 300, 24, false},
               {300, 400, 8, true},
               {40, 30, 24, true},
               {401, 300, 24, false}};
  const BYTE* bits = nullptr;
  for (const auto& step : steps) {
    const std::size_t before = dib.GetCapacity();
    ASSERT_TRUE(dib.Create(step.width, step.height, step.bitCount));
    const std::size_t bytes = CDib::ImageBytes(step.width, step.bitCount, step.height);
    // Memory let go may come back at the same address, so only a kept one is known by it.
    if (step.sameMemory) {
      EXPECT_EQ(dib.GetBits(), bits) << step.width << "x" << step.height;
    }
    EXPECT_EQ(dib.GetCapacity(), step.sameMemory ? before : bytes) << step.width << "x" << step.height;
    EXPECT_EQ(dib.GetStride(), CDib::RowBytes(step.width, step.bitCount));
    // Every byte of it can be written and read back.
    BYTE* last = dib.GetRow(step.height - 1);
    last[dib.GetStride() - 1] = 0x5A;
    dib.GetRow(0)[0] = 0xA5;
    EXPECT_EQ(dib.GetBits()[0], 0xA5);
    EXPECT_EQ(last[dib.GetStride() - 1], 0x5A);
    bits = dib.GetBits();
  }
}

// A picture of its own, and the same picture with large segments the decoder skips right after its
// start: comments, application data, and a JFIF marker with a thumbnail the decoder reads the
// head of and skips the rest.
class KeptStream : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(WriteTestJpeg(plain, 96, 64, [](int x, int y) {
      return TestRgb{static_cast<unsigned char>(x * 5), static_cast<unsigned char>(y * 7),
                     static_cast<unsigned char>((x * y) & 255)};
    }));
    std::ifstream in(plain, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    plainSize = bytes.size();
    std::vector<char> segments;
    auto segment = [&](unsigned char marker, const std::string& head, std::size_t length) {
      // A JPEG segment's length field counts its own two bytes but not the marker. For 65000 bytes
      // of content it holds 65002, written high byte first as 253 and 234.
      const std::size_t field = length + 2;
      segments.insert(segments.end(), {'\xFF', static_cast<char>(marker), static_cast<char>(field >> 8),
                                       static_cast<char>(field & 0xFF)});
      segments.insert(segments.end(), head.begin(), head.end());
      // Fills up behind the head, which must therefore not be longer than the segment.
      segments.insert(segments.end(), length - head.size(), 'x');
    };
    for (int i = 0; i < 8; ++i) segment(0xFE, "", 65000);               // comments
    for (int i = 0; i < 8; ++i) segment(0xE1, "Exif", 65000);           // application data
    // The length 14 is given because the head contains zero bytes; without it the string would end
    // after "JFIF".
    segment(0xE0, std::string("JFIF\0\1\2\0\0\1\0\1\0\0", 14), 65000);  // a thumbnail after the head
    // Behind the two bytes of the start marker, which have to stay first.
    bytes.insert(bytes.begin() + 2, segments.begin(), segments.end());
    // The stream is a temporary, closed at the end of the statement, so the file is complete when
    // a test reads it.
    std::ofstream(padded, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  void TearDown() override {
    std::remove(plain.c_str());
    std::remove(padded.c_str());
  }
  // Named for the process: ctest runs each test of the suite as a process of its own, side by side.
  const std::string stem = ::testing::TempDir() + "/kept-" + std::to_string(::getpid());
  // Built from stem, which must stay declared above them, since members are initialised in order
  // of declaration.
  std::string plain = stem + "-plain.jpg", padded = stem + "-padded.jpg";
  std::size_t plainSize = 0;
};

::testing::AssertionResult SamePixels(const CDib& a, const CDib& b) {
  // Sizes come first, so that the loops ask both pictures for pixels they have.
  if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight()) return ::testing::AssertionFailure();
  for (int y = 0; y < a.GetHeight(); ++y)
    for (int x = 0; x < a.GetWidth(); ++x)
      if (a.GetPixel(x, y) != b.GetPixel(x, y)) return ::testing::AssertionFailure() << x << ", " << y;
  return ::testing::AssertionSuccess();
}

TEST_F(KeptStream, SegmentsTheDecoderSkipsAreNotKeptAndWhatIsKeptMakesThePictureAgain) {
  CDib fromPlain, fromPadded, again;
  platform::JpegBytes keep;
  ASSERT_EQ(platform::ReadJPEGFile(plain.c_str(), fromPlain), JpegResult::ok);
  ASSERT_EQ(platform::DecodeJPEGFile(padded.c_str(), fromPadded, &keep), JpegResult::ok);
  // Of the 17 segments only their heads stay: 4 bytes each, and the 14 bytes of JFIF read.
  EXPECT_EQ(keep.size(), plainSize + 17 * 4 + 14);
  EXPECT_LT(keep.capacity(), std::size_t{256} << 10) << "no memory for the 1.1 MB skipped either";
  // Decodes from the kept bytes alone, without the file.
  ASSERT_EQ(platform::DecodeJPEGBytes(keep, again), JpegResult::ok);
  EXPECT_TRUE(SamePixels(fromPadded, fromPlain));
  EXPECT_TRUE(SamePixels(again, fromPlain));
}

TEST_F(KeptStream, ThePictureItsStreamAndWhatIsHeldBesidesStayWithinOneBound) {
  const std::size_t bitmap = CDib::ImageBytes(96, 24, 64);
  struct Case {
    std::size_t alsoHeld;
    JpegResult result;
  };
  // The bitmap takes 288 * 64 = 18432 bytes. With nothing else held, or with 1 MiB left over for
  // the stream, the load fits. Room for half a bitmap, or none, must make it fail.
  for (const Case& c :
       {Case{0, JpegResult::ok}, Case{platform::kMaxPictureCost - bitmap - (1 << 20), JpegResult::ok},
        Case{platform::kMaxPictureCost - bitmap / 2, JpegResult::failed},
        Case{platform::kMaxPictureCost, JpegResult::failed}}) {
    CDib picture;
    platform::JpegBytes keep;
    EXPECT_EQ(platform::DecodeJPEGFile(plain.c_str(), picture, &keep, nullptr, c.alsoHeld), c.result)
        << c.alsoHeld;
  }
  // Memory kept from a larger picture that would take it over the bound is let go first.
  CDib picture;
  platform::JpegBytes keep;
  // Leaves 6000000 bytes in the bitmap, far more than the room of 18432 bytes plus 1 MiB that the
  // call below allows. The load can succeed only if that memory is given up.
  ASSERT_TRUE(picture.Create(2000, 1000, 24));
  bool touched = false;
  EXPECT_EQ(platform::DecodeJPEGFile(plain.c_str(), picture, &keep, &touched,
                                     platform::kMaxPictureCost - bitmap - (1 << 20)),
            JpegResult::ok);
  EXPECT_TRUE(touched);
  EXPECT_EQ(picture.GetCapacity(), bitmap);
}

class JpegLimits : public ::testing::Test {
 protected:
  std::string path = ::testing::TempDir() + "/scans.jpg";
  void TearDown() override { std::remove(path.c_str()); }
};

TEST_F(JpegLimits, FiveHundredScansLoadAndOneMoreFails) {
  auto grey = [](int x, int y) { return static_cast<unsigned char>((x * 37 + y * 11) & 255); };
  // Both sides of the limit, written to the same path one after the other; past it, the bitmap
  // must stay empty.
  for (const auto& [scans, result] : {std::pair{500, JpegResult::ok}, std::pair{501, JpegResult::failed}}) {
    ASSERT_TRUE(WriteManyScanJpeg(path, 16, 16, scans, grey));
    CDib picture;
    EXPECT_EQ(platform::ReadJPEGFile(path.c_str(), picture), result) << scans << " scans";
    EXPECT_EQ(picture.IsEmpty(), result != JpegResult::ok);
  }
}

// The scale is in percent and the picture's rectangle is in pane coordinates, so its left or top
// is negative once scrolled.
struct FitCase {
  SIZE window, content;
  POINT scroll;
  int scale;
  RECT picture;
  bool hBar, vBar;
};
constexpr int kBar = 16;

void PrintTo(const FitCase& c, std::ostream* os) {
  *os << "pane " << c.window.cx << "x" << c.window.cy << ", picture " << c.content.cx << "x" << c.content.cy;
}

class FitRule : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitRule, ScalePlacementAndBars) {
  const FitCase& c = GetParam();
  const platform::FitLayout fit = platform::ComputeFit(c.window, c.content, c.scroll, kBar);
  EXPECT_EQ(fit.scale, c.scale);
  EXPECT_EQ(fit.picture.left, c.picture.left);
  EXPECT_EQ(fit.picture.top, c.picture.top);
  EXPECT_EQ(fit.picture.right, c.picture.right);
  EXPECT_EQ(fit.picture.bottom, c.picture.bottom);
  EXPECT_EQ(fit.horizontalBar, c.hBar);
  EXPECT_EQ(fit.verticalBar, c.vBar);
}

// The scale is the smaller of the two ratios in whole percent, held between 10 and 1000. For 400
// by 300 in 1000 by 700 that is min(250, 233) = 233: the picture is 932 by 699 and starts at (1000
// - 932) / 2 = 34. A picture 16000 wide would need 6 percent, is held at 10 and overflows at 1600,
// which brings the bar. A scroll of 5000 is then cut to 1600 - 1000 = 600. An empty picture gives
// an empty rectangle in the middle.
INSTANTIATE_TEST_SUITE_P(
    Cases, FitRule,
    ::testing::Values(FitCase{{1000, 700}, {400, 300}, {}, 233, {34, 0, 966, 699}, false, false},
                      FitCase{{1000, 700}, {20, 10}, {}, 1000, {400, 300, 600, 400}, false, false},
                      FitCase{{1000, 700}, {4000, 3000}, {}, 23, {40, 5, 960, 695}, false, false},
                      FitCase{{1000, 700}, {1000, 700}, {}, 100, {0, 0, 1000, 700}, false, false},
                      // Centred vertically in the height left above the bar.
                      FitCase{{1000, 700},
                              {16000, 500},
                              {},
                              10,
                              {0, (700 - kBar - 50) / 2, 1600, (700 - kBar - 50) / 2 + 50},
                              true,
                              false},
                      FitCase{{1000, 700}, {0, 0}, {}, 10, {500, 350, 500, 350}, false, false},
                      // Scrolled, and a scroll position beyond the end held at the end.
                      FitCase{{1000, 700}, {16000, 500}, {250, 0}, 10, {-250, 317, 1350, 367}, true, false},
                      FitCase{{1000, 700}, {16000, 500}, {5000, 40}, 10, {-600, 317, 1000, 367}, true, false},
                      FitCase{{1000, 700},
                              {500, 16000},
                              {},
                              10,
                              {(1000 - kBar - 50) / 2, 0, (1000 - kBar - 50) / 2 + 50, 1600},
                              false,
                              true},
                      FitCase{{1000, 700}, {10000, 7000}, {}, 10, {0, 0, 1000, 700}, false, false},
                      FitCase{{1000, 700}, {20000, 20000}, {}, 10, {0, 0, 2000, 2000}, true, true},
                      // Short enough for the pane, not for the height the horizontal bar leaves.
                      FitCase{{1000, 700}, {16000, 6950}, {}, 10, {0, 0, 1600, 695}, true, true},
                      FitCase{{1000, 700}, {9950, 16000}, {}, 10, {0, 0, 995, 1600}, true, true},
                      FitCase{{1920, 1080}, {1, 1}, {}, 1000, {955, 535, 965, 545}, false, false}));

TEST(Halftone, CubeColoursMapOntoThemselves) {
  CDib flat;
  ASSERT_TRUE(flat.Create(8, 8, 24));
  for (int r = 0; r < 6; ++r) {
    for (int b = 0; b < 6; ++b) {
      for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
          BYTE* p = flat.GetRow(y) + x * 3;
          // The channels are multiples of 51, the steps of the six-level cube; the middle one
          // stays at 102, step 2. For r = 5 and b = 3 the index is 180 + 12 + 3 = 195 in all 64
          // places, so the dither must not move a colour that is already exact.
          p[0] = static_cast<BYTE>(r * 51), p[1] = 102, p[2] = static_cast<BYTE>(b * 51);
        }
      }
      CDib copy;
      ASSERT_TRUE(platform::DitherToHalftone(flat, copy));
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) ASSERT_EQ(copy.GetRow(y)[x], 36 * r + 6 * 2 + b);
    }
  }
}

TEST(Halftone, AnEightByEightTileAveragesToTheColour) {
  // Values between the cube's steps, so the dither has to mix two levels. For 128, about 33 of 64
  // pixels at 153 and the rest at 102 average 128.3.
  const BYTE rgb[][3] = {{128, 128, 128}, {10, 200, 77}, {250, 3, 140}};
  for (const auto& c : rgb) {
    CDib flat, copy;
    ASSERT_TRUE(flat.Create(8, 8, 24));
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) std::copy(c, c + 3, flat.GetRow(y) + x * 3);
    ASSERT_TRUE(platform::DitherToHalftone(flat, copy));
    EXPECT_EQ(copy.GetColorTable(), platform::HalftonePalette());
    int sum[3] = {};
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) {
        // The copy holds palette indexes; GetPixel gives the colour behind one, so the sums are in
        // the source's units.
        const COLORREF p = copy.GetPixel(x, y);
        sum[0] += GetRValue(p), sum[1] += GetGValue(p), sum[2] += GetBValue(p);
      }
    }
    // One pixel changing its level moves the average by 51 / 64, about 0.8, so the tolerance
    // allows for some five pixels.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(sum[k] / 64.0, c[k], 4.0) << "channel " << k;
  }
}

}  // namespace
