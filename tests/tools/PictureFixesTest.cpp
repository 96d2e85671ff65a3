// Pictures as cameras, phones and the web make them: JPEGs in other colour spaces reach the program
// in sRGB, damaged JPEGs reach it as JPEGs its strict decoder takes, and RAW camera files by their
// embedded preview, upright. Every fixture is made here, at run time: the colour profiles by lcms,
// the JPEGs by TurboJPEG, a DNG written directory by directory.

#include <gtest/gtest.h>
#include <lcms2.h>
#include <libheif/heif.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <turbojpeg.h>
#include <unistd.h>
#include <vips/vips.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "fetch/PictureTable.h"
#include "tests/support/Mirror.h"
#include "tests/support/Scratch.h"
#include "tests/support/TestPictures.h"
#include "tests/tools/HeicFiles.h"
#include "tools/picture-mirror/JpegCheck.h"
#include "tools/picture-mirror/PictureConverter.h"
#include "tools/picture-mirror/RawPreview.h"

namespace {

namespace fs = std::filesystem;

// Colours far apart in every space the tests use, all inside sRGB's gamut, so that each space
// holds them exactly: 4 blocks across, 2 down.
using Colours = std::array<std::array<int, 3>, 8>;
constexpr std::uint32_t kRgb[8] = {0x20B040, 0xE61E1E, 0x2828DC, 0xF0DC1E,
                                   0xDC28D2, 0x1ED2DC, 0xFAFAFA, 0x5A3C14};
constexpr Colours kColours = [] {
  Colours colours{};
  for (int i = 0; i < 8; ++i)
    colours[i] = {int(kRgb[i] >> 16), int(kRgb[i] >> 8 & 0xFF), int(kRgb[i] & 0xFF)};
  return colours;
}();
constexpr int kWidth = 128, kHeight = 64;

int BlockAt(int x, int y) { return (y * 2 / kHeight) * 4 + x * 4 / kWidth; }

// The block picture's pixels, each colour as a profile's numbers (none: sRGB's own).
std::vector<unsigned char> BlockPixels(cmsHPROFILE into = nullptr) {
  std::vector<unsigned char> colours;
  for (const auto& c : kColours)
    for (int v : c) colours.push_back(static_cast<unsigned char>(v));
  if (into) {
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM t = cmsCreateTransform(srgb, TYPE_RGB_8, into, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC,
                                         cmsFLAGS_NOCACHE);
    EXPECT_NE(t, nullptr);
    std::vector<unsigned char> converted(colours.size());
    cmsDoTransform(t, colours.data(), converted.data(), 8);
    cmsDeleteTransform(t);
    cmsCloseProfile(srgb);
    colours = converted;
  }
  std::vector<unsigned char> pixels(std::size_t{kWidth} * kHeight * 3);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      for (int c = 0; c < 3; ++c)
        pixels[(std::size_t(y) * kWidth + x) * 3 + c] = colours[BlockAt(x, y) * 3 + c];
  return pixels;
}

std::string Jpeg(const std::vector<unsigned char>& pixels, int width, int height, int quality = 95,
                 int flags = 0) {
  tjhandle handle = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  EXPECT_EQ(
      tjCompress2(handle, pixels.data(), width, 0, height, TJPF_RGB, &out, &size, TJSAMP_444, quality, flags),
      0);
  std::string jpeg(reinterpret_cast<const char*>(out), size);
  tjFree(out);
  tjDestroy(handle);
  return jpeg;
}

// A segment put right after the start marker.
std::string WithSegment(const std::string& jpeg, unsigned char marker, const std::string& body) {
  const std::size_t length = body.size() + 2;
  std::string segment = {'\xFF', static_cast<char>(marker), static_cast<char>(length >> 8),
                         static_cast<char>(length & 0xFF)};
  return jpeg.substr(0, 2) + segment + body + jpeg.substr(2);
}

std::string WithProfile(const std::string& jpeg, cmsHPROFILE profile) {
  cmsUInt32Number size = 0;
  EXPECT_TRUE(cmsSaveProfileToMem(profile, nullptr, &size));
  std::string icc(size, '\0');
  EXPECT_TRUE(cmsSaveProfileToMem(profile, icc.data(), &size));
  return WithSegment(jpeg, 0xE2, std::string("ICC_PROFILE\0\1\1", 14) + icc);
}

std::string WithOrientation(const std::string& jpeg, int orientation) {
  const std::string exif("Exif\0\0MM\0\x2a\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0", 25);
  return WithSegment(jpeg, 0xE1, exif + static_cast<char>(orientation) + std::string(6, '\0'));
}

// Profiles as cameras and phones embed them: primaries and white of each space, its tone curve.
cmsHPROFILE MakeProfile(const cmsCIExyY& white, const cmsCIExyYTRIPLE& primaries, cmsToneCurve* curve) {
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsFreeToneCurve(curve);
  return profile;
}

constexpr cmsCIExyY kD65 = {0.3127, 0.3290, 1.0};
constexpr cmsCIExyY kD50 = {0.3457, 0.3585, 1.0};

cmsToneCurve* SrgbCurve() {
  const double params[] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
  return cmsBuildParametricToneCurve(nullptr, 4, params);
}

cmsHPROFILE AdobeRgb() {
  return MakeProfile(kD65, {{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}},
                     cmsBuildGamma(nullptr, 563.0 / 256));
}
cmsHPROFILE DisplayP3() {
  return MakeProfile(kD65, {{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}}, SrgbCurve());
}
cmsHPROFILE ProPhoto() {
  return MakeProfile(kD50, {{0.7347, 0.2653, 1}, {0.1596, 0.8404, 1}, {0.0366, 0.0001, 1}},
                     cmsBuildGamma(nullptr, 1.8));
}
// sRGB as a camera writes it: the same space, made anew rather than lcms's built-in one.
cmsHPROFILE CameraSrgb() {
  return MakeProfile(kD65, {{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}}, SrgbCurve());
}

struct Decoded {
  bool strict = false;  // libjpeg gave no warning
  int width = 0, height = 0, subsampling = -1;
  std::vector<unsigned char> pixels;
  std::array<int, 3> At(int x, int y) const {
    const std::size_t i = (std::size_t(y) * width + x) * 3;
    return {pixels[i], pixels[i + 1], pixels[i + 2]};
  }
};

// Decoded as the program decodes: any warning fails it.
Decoded DecodeStrictly(const std::string& jpeg) {
  Decoded d;
  tjhandle handle = tjInitDecompress();
  const auto* data = reinterpret_cast<const unsigned char*>(jpeg.data());
  int colourspace = 0;
  if (tjDecompressHeader3(handle, data, jpeg.size(), &d.width, &d.height, &d.subsampling, &colourspace) ==
      0) {
    d.pixels.resize(std::size_t(d.width) * d.height * 3);
    d.strict = tjDecompress2(handle, data, jpeg.size(), d.pixels.data(), d.width, 0, d.height, TJPF_RGB,
                             TJFLAG_STOPONWARNING) == 0;
  }
  tjDestroy(handle);
  return d;
}

// Where each block's middle is in the stored picture.
std::pair<int, int> Middle(int block) {
  return {kWidth * (2 * (block % 4) + 1) / 8, kHeight * (2 * (block / 4) + 1) / 4};
}

// Each block's middle, as the stored picture is seen upright under an orientation (1, 3, 6 or 8).
void ExpectBlocks(const Decoded& got, int orientation, int tolerance, const Colours& want = kColours) {
  ASSERT_TRUE(got.strict);
  const bool turned = orientation == 6 || orientation == 8;
  ASSERT_EQ(got.width, turned ? kHeight : kWidth);
  ASSERT_EQ(got.height, turned ? kWidth : kHeight);
  for (int block = 0; block < 8; ++block) {
    const auto [sx, sy] = Middle(block);
    int x = sx, y = sy;
    if (orientation == 3) x = kWidth - 1 - sx, y = kHeight - 1 - sy;
    if (orientation == 6) x = kHeight - 1 - sy, y = sx;
    if (orientation == 8) x = sy, y = kWidth - 1 - sx;
    const std::array<int, 3> pixel = got.At(x, y);
    for (int c = 0; c < 3; ++c)
      EXPECT_NEAR(pixel[c], want[block][c], tolerance) << "block " << block << " channel " << c;
  }
}

// The block colours a colour-managed viewer shows for a fixture: its own decoded numbers (a JPEG's
// rounding included) through its profile into sRGB by lcms (8-bit ProPhoto is coarse: one level of
// its own can be ten of sRGB's near a dark channel).
Colours ColourManaged(const std::string& fixture, cmsHPROFILE profile) {
  Decoded stored;
  tjhandle handle = tjInitDecompress();
  const auto* data = reinterpret_cast<const unsigned char*>(fixture.data());
  stored.width = kWidth, stored.height = kHeight;
  stored.pixels.resize(std::size_t(kWidth) * kHeight * 3);
  EXPECT_EQ(
      tjDecompress2(handle, data, fixture.size(), stored.pixels.data(), kWidth, 0, kHeight, TJPF_RGB, 0), 0);
  tjDestroy(handle);
  std::array<unsigned char, 24> numbers{}, shown{};
  for (int block = 0; block < 8; ++block) {
    const auto [x, y] = Middle(block);
    for (int c = 0; c < 3; ++c) numbers[block * 3 + c] = static_cast<unsigned char>(stored.At(x, y)[c]);
  }
  shown = numbers;
  if (profile) {
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM t = cmsCreateTransform(profile, TYPE_RGB_8, srgb, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC,
                                         cmsFLAGS_NOCACHE);
    EXPECT_NE(t, nullptr);
    cmsDoTransform(t, numbers.data(), shown.data(), 8);
    cmsDeleteTransform(t);
    cmsCloseProfile(srgb);
  }
  Colours colours{};
  for (int block = 0; block < 8; ++block)
    for (int c = 0; c < 3; ++c) colours[block][c] = shown[block * 3 + c];
  return colours;
}

std::shared_ptr<const std::string> Convert(const std::string& bytes, std::string* why) {
  return mirror::ConvertPicture(std::make_shared<std::string>(bytes), why);
}

class PictureFixes : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(VIPS_INIT("picture-fixes-test"), 0); }
};

struct ColourCase {
  const char* name;
  cmsHPROFILE (*profile)();  // nullptr: no profile
  bool asItIs;               // served byte for byte
  int orientation;
};

TEST_F(PictureFixes, EveryJpegReachesTheProgramInSrgbAndOnlyOtherSpacesAreConverted) {
  const std::vector<ColourCase> cases = {
      {"no profile", nullptr, true, 1},
      {"lcms's sRGB", [] { return cmsCreate_sRGBProfile(); }, true, 1},
      {"a camera's sRGB", CameraSrgb, true, 1},
      {"Adobe RGB", AdobeRgb, false, 1},
      {"Adobe RGB, turned", AdobeRgb, false, 6},
      {"Display P3", DisplayP3, false, 8},
      {"ProPhoto", ProPhoto, false, 3},
  };
  for (const ColourCase& c : cases) {
    SCOPED_TRACE(c.name);
    cmsHPROFILE profile = c.profile ? c.profile() : nullptr;
    std::string jpeg = Jpeg(BlockPixels(profile), kWidth, kHeight, 100);
    if (profile) jpeg = WithProfile(jpeg, profile);
    if (c.orientation != 1) jpeg = WithOrientation(jpeg, c.orientation);
    std::string why;
    const auto served = Convert(jpeg, &why);
    ASSERT_NE(served, nullptr) << why;
    EXPECT_EQ(*served == jpeg, c.asItIs);
    const Decoded got = DecodeStrictly(*served);
    // What a colour-managed viewer shows. Unconverted, Adobe RGB's numbers are up to 70 levels
    // from it, ProPhoto's farther.
    ExpectBlocks(got, c.orientation, 2, ColourManaged(jpeg, profile));
    if (!c.asItIs) {
      EXPECT_EQ(got.subsampling, TJSAMP_444);
    }
    if (profile) cmsCloseProfile(profile);
  }
}

// The block picture as a baseline JPEG.
std::string PlainJpeg() { return Jpeg(BlockPixels(), kWidth, kHeight); }

// The first warning of a strict decode at full size, as the program's decoder meets it.
std::string FullSizeWarning(const std::string& jpeg) {
  tjhandle handle = tjInitDecompress();
  std::vector<unsigned char> pixels(std::size_t{kWidth} * kHeight * 3);
  const int rc = tjDecompress2(handle, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size(),
                               pixels.data(), kWidth, 0, kHeight, TJPF_RGB, TJFLAG_STOPONWARNING);
  const std::string warning = rc == 0 ? "" : tjGetErrorStr2(handle);
  tjDestroy(handle);
  return warning;
}

TEST_F(PictureFixes, JpegsThatLibjpegWarnsAboutAreServedAsStrictJpegsOfWhatArrived) {
  const std::string plain = PlainJpeg();
  ASSERT_EQ(plain.substr(plain.size() - 2), "\xFF\xD9");
  const std::string progressive = Jpeg(BlockPixels(), kWidth, kHeight, 95, TJFLAG_PROGRESSIVE);
  // Cut or marked three quarters into the entropy-coded data, in the lower row of blocks.
  auto into = [](const std::string& jpeg) {
    const std::size_t scan = jpeg.rfind("\xFF\xDA");
    return scan + (jpeg.size() - scan) * 3 / 4;
  };
  std::string marked = plain;
  marked.insert(into(plain), "\xFF\xD5");
  struct Case {
    const char* what;
    std::string bytes;
    const char* warning;
    int blockRows;  // how many rows of blocks arrived whole
    int tolerance;
  };
  const std::vector<Case> cases = {
      // As some cameras and editors leave them.
      {"stray bytes before the end marker",
       plain.substr(0, plain.size() - 2) + std::string(58, 'x') + "\xFF\xD9",
       "extraneous bytes before marker 0xd9", 2, 3},
      // A copy or a download that stopped: what arrived, the rest grey as libjpeg fills it.
      {"cut short", plain.substr(0, into(plain)), "Premature end of JPEG file", 1, 3},
      // Before its last scan: every block whole, its finest detail missing.
      {"cut short, progressive", progressive.substr(0, progressive.rfind("\xFF\xDA")),
       "Premature end of JPEG file", 2, 6},
      {"a marker amid the data", marked, "Corrupt JPEG data: premature end of data segment", 1, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The mirror's check at an eighth of the size meets the same warning as a full decode.
    const std::string warning = FullSizeWarning(c.bytes);
    EXPECT_NE(warning.find(c.warning), std::string::npos) << warning;
    std::string why;
    EXPECT_EQ(mirror::CheckJpeg(c.bytes, &why), mirror::JpegVerdict::Damaged);
    EXPECT_EQ(why, warning);
    const auto served = Convert(c.bytes, &why);
    ASSERT_NE(served, nullptr) << why;
    const Decoded got = DecodeStrictly(*served);
    ASSERT_TRUE(got.strict);
    ASSERT_EQ(got.width, kWidth);
    ASSERT_EQ(got.height, kHeight);
    for (int block = 0; block < 4 * c.blockRows; ++block) {
      const auto [x, y] = Middle(block);
      for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(got.At(x, y)[ch], kColours[block][ch], c.tolerance) << block;
    }
    if (c.blockRows < 2) {
      for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(got.At(kWidth - 4, kHeight - 2)[ch], 128, 3);
    }
  }
}

TEST_F(PictureFixes, AJpegOfMoreScansThanTheProgramReadsIsEncodedAgainAndACheckCanBeGivenUp) {
  const fs::path folder = lumastra_test::MakeScratchFolder("picture-fixes");
  const fs::path path = folder / "many-scans.jpg";
  ASSERT_TRUE(
      WriteManyScanJpeg(path.string(), 16, 16, mirror::kMaxJpegScans + 1, [](int x, int) { return x * 16; }));
  std::ifstream in(path, std::ios::binary);
  const std::string jpeg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  fs::remove_all(folder);
  std::string why;
  EXPECT_EQ(mirror::CheckJpeg(jpeg, &why), mirror::JpegVerdict::Damaged);
  EXPECT_EQ(why, "more than 500 scans");
  const auto served = Convert(jpeg, &why);
  ASSERT_NE(served, nullptr) << why;
  const Decoded got = DecodeStrictly(*served);
  ASSERT_TRUE(got.strict);
  EXPECT_EQ(got.width, 16);
  EXPECT_NEAR(got.At(10, 5)[0], 160, 3);

  // Past its deadline, or no longer wanted: given up at once, whatever the picture.
  const std::string plain = PlainJpeg();
  EXPECT_EQ(mirror::CheckJpeg(plain, &why, std::chrono::steady_clock::now()), mirror::JpegVerdict::Refused);
  EXPECT_EQ(why, "given up: over its time");
  const std::atomic<bool> cancel{true};
  EXPECT_EQ(mirror::CheckJpeg(plain, &why, std::chrono::steady_clock::time_point::max(), &cancel),
            mirror::JpegVerdict::Refused);
  EXPECT_EQ(mirror::CheckJpeg(plain, &why), mirror::JpegVerdict::Clean);
}

// Without its quantisation tables: the header reads, the picture cannot be decoded.
std::string WithoutQuantisationTables(std::string jpeg) {
  for (std::size_t at = 2; at + 4 < jpeg.size() && jpeg[at] == '\xFF' && jpeg[at + 1] != '\xDA';) {
    const std::size_t length =
        std::size_t(static_cast<unsigned char>(jpeg[at + 2])) << 8 | static_cast<unsigned char>(jpeg[at + 3]);
    if (jpeg[at + 1] == '\xDB')
      jpeg.erase(at, length + 2);
    else
      at += length + 2;
  }
  return jpeg;
}

TEST_F(PictureFixes, AJpegLibjpegCannotDecodeIsRefusedWithItsReason) {
  std::string why;
  EXPECT_EQ(Convert(WithoutQuantisationTables(PlainJpeg()), &why), nullptr);
  EXPECT_NE(why.find("Quantization table"), std::string::npos) << why;
}

// A little-endian TIFF written directory by directory: what a DNG is made of.
class TiffWriter {
 public:
  struct Entry {
    std::uint16_t tag, type;
    std::uint32_t count;
    std::string data;  // the values, little-endian
  };
  static Entry Shorts(std::uint16_t tag, const std::vector<std::uint16_t>& values) {
    std::string data;
    for (std::uint16_t v : values) data += {char(v & 0xFF), char(v >> 8)};
    return {tag, 3, std::uint32_t(values.size()), data};
  }
  static Entry Longs(std::uint16_t tag, const std::vector<std::uint32_t>& values) {
    std::string data;
    for (std::uint32_t v : values) data += Le32(v);
    return {tag, 4, std::uint32_t(values.size()), data};
  }
  static Entry Bytes(std::uint16_t tag, const std::string& values) {
    return {tag, 1, std::uint32_t(values.size()), values};
  }
  static Entry Text(std::uint16_t tag, const std::string& text) {
    return {tag, 2, std::uint32_t(text.size() + 1), text + '\0'};
  }
  static Entry Rationals(std::uint16_t tag, const std::vector<int>& numerators, int denominator) {
    std::string data;
    for (int n : numerators) data += Le32(std::uint32_t(n)) + Le32(std::uint32_t(denominator));
    return {tag, 10, std::uint32_t(numerators.size()), data};
  }

  // Where a blob (picture data) lands.
  std::uint32_t Blob(const std::string& bytes) {
    Align();
    const auto at = std::uint32_t(m_out.size());
    m_out += bytes;
    return at;
  }
  // A directory of these entries (sorted by tag, as TIFF wants); where it lands.
  std::uint32_t Directory(std::vector<Entry> entries) {
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
    for (Entry& e : entries)
      if (e.data.size() > 4) e.data = Le32(Blob(e.data));
    Align();
    const auto at = std::uint32_t(m_out.size());
    m_out += {char(entries.size() & 0xFF), char(entries.size() >> 8)};
    for (const Entry& e : entries) {
      m_out += {char(e.tag & 0xFF), char(e.tag >> 8), char(e.type), '\0'};
      m_out += Le32(e.count) + (e.data + std::string(4, '\0')).substr(0, 4);
    }
    m_out += Le32(0);
    return at;
  }
  std::string Finish(std::uint32_t first) {
    m_out.replace(4, 4, Le32(first));
    return m_out;
  }

 private:
  static std::string Le32(std::uint32_t v) {
    return {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char(v >> 24)};
  }
  void Align() {
    if (m_out.size() % 2) m_out += '\0';
  }
  std::string m_out{"II*\0\0\0\0\0", 8};
};

// A DNG as a camera or a converter writes one: a small mosaic of sensor data in a SubIFD, and in
// the first directory, with the file's orientation, a preview (none: the mosaic alone).
// bitmap: the preview as plain RGB samples, as older cameras store it, not a JPEG.
std::string Dng(const std::string& preview, int previewWidth, int previewHeight, int orientation,
                bool bitmap = false) {
  using T = TiffWriter;
  TiffWriter tiff;
  constexpr int kSensor = 32;
  std::string sensor;
  for (int i = 0; i < kSensor * kSensor; ++i) sensor += {char(i * 37 & 0xFF), char(i % 4)};
  const std::uint32_t sensorAt = tiff.Blob(sensor);
  std::vector<T::Entry> mosaic = {T::Longs(254, {0}),
                                  T::Longs(256, {kSensor}),
                                  T::Longs(257, {kSensor}),
                                  T::Shorts(258, {16}),
                                  T::Shorts(259, {1}),
                                  T::Shorts(262, {32803}),
                                  T::Longs(273, {sensorAt}),
                                  T::Shorts(277, {1}),
                                  T::Longs(278, {kSensor}),
                                  T::Longs(279, {std::uint32_t(sensor.size())}),
                                  T::Shorts(284, {1}),
                                  T::Shorts(33421, {2, 2}),
                                  T::Bytes(33422, std::string("\0\1\1\2", 4))};
  std::vector<T::Entry> first = {T::Text(271, "Lumastra"),
                                 T::Text(272, "Test Camera"),
                                 T::Shorts(274, {std::uint16_t(orientation)}),
                                 T::Bytes(50706, std::string("\1\4\0\0", 4)),
                                 T::Bytes(50707, std::string("\1\1\0\0", 4)),
                                 T::Text(50708, "Lumastra Test Camera"),
                                 T::Rationals(50721, {10000, 0, 0, 0, 10000, 0, 0, 0, 10000}, 10000),
                                 T::Shorts(50778, {21})};
  if (preview.empty()) {
    first.insert(first.end(), mosaic.begin(), mosaic.end());
    return tiff.Finish(tiff.Directory(first));
  }
  const std::uint32_t previewAt = tiff.Blob(preview);
  const std::uint32_t sub = tiff.Directory(mosaic);
  first.insert(
      first.end(),
      {T::Longs(254, {1}), T::Longs(256, {std::uint32_t(previewWidth)}),
       T::Longs(257, {std::uint32_t(previewHeight)}), T::Shorts(258, {8, 8, 8}),
       T::Shorts(259, {std::uint16_t(bitmap ? 1 : 7)}), T::Shorts(262, {std::uint16_t(bitmap ? 2 : 6)}),
       T::Longs(273, {previewAt}), T::Shorts(277, {3}), T::Longs(278, {std::uint32_t(previewHeight)}),
       T::Longs(279, {std::uint32_t(preview.size())}), T::Shorts(284, {1}), T::Longs(330, {sub})});
  return tiff.Finish(tiff.Directory(first));
}

TEST_F(PictureFixes, ARawFileIsShownByItsPreviewUprightByItsOwnOrientation) {
  const std::vector<unsigned char> pixels = BlockPixels();
  const std::string samples(pixels.begin(), pixels.end());
  for (int orientation : {1, 6, 8, 3, -6}) {  // negative: a bitmap preview
    SCOPED_TRACE(orientation);
    const bool bitmap = orientation < 0;
    orientation = std::abs(orientation);
    const std::string dng = Dng(bitmap ? samples : PlainJpeg(), kWidth, kHeight, orientation, bitmap);
    ASSERT_TRUE(mirror::LooksLikeRaw(dng));
    std::string why;
    const auto served = Convert(dng, &why);
    ASSERT_NE(served, nullptr) << why;
    ExpectBlocks(DecodeStrictly(*served), orientation, 3);
  }
  std::string why;
  EXPECT_EQ(Convert(Dng("", 0, 0, 1), &why), nullptr);
  EXPECT_NE(why.find("preview"), std::string::npos) << why;
}

TEST_F(PictureFixes, RawFilesAreKnownByTheirContentOrTheirNameForTiffContent) {
  void* buffer = nullptr;
  std::size_t size = 0;
  VipsImage* image = vips_image_new_from_memory_copy(BlockPixels().data(), std::size_t{kWidth} * kHeight * 3,
                                                     kWidth, kHeight, 3, VIPS_FORMAT_UCHAR);
  ASSERT_EQ(vips_tiffsave_buffer(image, &buffer, &size, nullptr), 0) << vips_error_buffer();
  g_object_unref(image);
  const std::string tiff(static_cast<const char*>(buffer), size);
  g_free(buffer);
  const std::string dng = Dng(PlainJpeg(), kWidth, kHeight, 1);
  struct Case {
    const char* what;
    std::string bytes;
    const char* name;
    bool byContent, byName;
  };
  const std::vector<Case> cases = {
      {"a plain TIFF", tiff, "a.tif", false, false},
      {"a plain TIFF named as a RAW", tiff, "a.NEF", false, true},
      {"a DNG", dng, "a.dng", true, true},
      {"a Canon CR2", std::string("II*\0\x10\0\0\0CR\2\0", 12), "a.cr2", true, true},
      {"a Canon CR3",
       std::string("\0\0\0\x18"
                   "ftypcrx \0\0\0\1",
                   16),
       "a.CR3", true, true},
      {"a Fujifilm RAF", "FUJIFILMCCD-RAW 0201FF383501", "a.raf", true, true},
      {"an Olympus ORF", std::string("IIRO\x08\0\0\0", 8), "a.orf", true, true},
      {"a Panasonic RW2", std::string("IIU\0\x18\0\0\0", 8), "a.rw2", true, true},
      {"a JPEG named as a RAW", PlainJpeg(), "a.arw", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(mirror::LooksLikeRaw(c.bytes), c.byContent);
    EXPECT_EQ(mirror::LooksLikeRaw(c.bytes.substr(0, 16), c.name), c.byName);
  }
}

// One answer of the mirror, read to its end (the request asks it to close).
std::string Served(const PictureMirror& mirror) {
  const int fd = mirror.Connect();
  EXPECT_GE(fd, 0);
  const timeval deadline{60, 0};  // a safety net against a hang, not a measure
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &deadline, sizeof deadline);
  const std::string request =
      "GET " + std::string(GetPictureAddress(1).str()) + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
  EXPECT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), ssize_t(request.size()));
  std::string answer;
  char chunk[65536];
  for (ssize_t got; (got = ::recv(fd, chunk, sizeof chunk, 0)) > 0;) answer.append(chunk, std::size_t(got));
  ::close(fd);
  EXPECT_EQ(answer.compare(0, 12, "HTTP/1.1 200"), 0) << answer.substr(0, 200);
  const std::size_t body = answer.find("\r\n\r\n");
  return body == std::string::npos ? std::string() : answer.substr(body + 4);
}

TEST_F(PictureFixes, TheMirrorServesEachOfAFolderOfOddPicturesAsAStrictJpegAndPassesOverTheUndecodable) {
  const fs::path folder = lumastra_test::MakeScratchFolder("picture-fixes");
  cmsHPROFILE adobe = AdobeRgb();
  const std::string adobeJpeg = WithProfile(Jpeg(BlockPixels(adobe), kWidth, kHeight, 100), adobe);
  const Colours adobeShown = ColourManaged(adobeJpeg, adobe);
  cmsCloseProfile(adobe);
  const std::string plain = PlainJpeg();
  const std::string broken = WithoutQuantisationTables(plain);
  std::ofstream(folder / "1 adobe.jpg", std::ios::binary) << adobeJpeg;
  std::ofstream(folder / "2 stray.jpg", std::ios::binary)
      << plain.substr(0, plain.size() - 2) + std::string(58, 'x') + "\xFF\xD9";
  std::ofstream(folder / "3 broken.jpg", std::ios::binary) << broken;
  // A DNG under a TIFF's name: what it holds, not what it is called, makes it a RAW file.
  std::ofstream(folder / "4 camera.tif", std::ios::binary) << Dng(plain, kWidth, kHeight, 6);
  {
    PictureMirror mirror({.dir = folder.string()});
    ExpectBlocks(DecodeStrictly(Served(mirror)), 1, 2, adobeShown);
    ExpectBlocks(DecodeStrictly(Served(mirror)), 1, 3);
    ExpectBlocks(DecodeStrictly(Served(mirror)), 6, 3);
    // The broken one passed over: the first again.
    ExpectBlocks(DecodeStrictly(Served(mirror)), 1, 2, adobeShown);
  }
  fs::remove_all(folder);
}

// A HEIC laid out as phones write them, by libheif: a decoy picture first, then the main one (the
// primary), which is cropped from its coded size by a grid and carries a thumbnail of other
// colours. 127 x 63 pixels: 4:2:0 coding pads it to even sizes, and libheif crops it back through
// a grid of one tile.
std::string PhoneHeic(bool withDecoy = true) {
  heif_context* context = heif_context_alloc();
  heif_encoder* encoder = nullptr;
  EXPECT_EQ(heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder).code,
            heif_error_Ok);
  heif_encoder_set_lossy_quality(encoder, 95);
  auto encode = [&](bool decoy, heif_image_handle** handle) {
    heif_image* image = nullptr;
    heif_image_create(kWidth - 1, kHeight - 1, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image);
    heif_image_add_plane(image, heif_channel_interleaved, kWidth - 1, kHeight - 1, 8);
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    for (int y = 0; y < kHeight - 1; ++y)
      for (int x = 0; x < kWidth - 1; ++x)
        for (int c = 0; c < 3; ++c)
          plane[y * stride + x * 3 + c] =
              static_cast<std::uint8_t>(decoy ? 255 - c * 100 : kColours[BlockAt(x, y)][c]);
    EXPECT_EQ(heif_context_encode_image(context, image, encoder, nullptr, handle).code, heif_error_Ok);
    return image;
  };
  heif_image_handle *first = nullptr, *main = nullptr;
  heif_image* decoy = withDecoy ? encode(true, &first) : nullptr;
  heif_image_release(encode(false, &main));
  EXPECT_EQ(heif_context_set_primary_image(context, main).code, heif_error_Ok);
  if (decoy) {
    EXPECT_EQ(heif_context_encode_thumbnail(context, decoy, main, encoder, nullptr, 32, nullptr).code,
              heif_error_Ok);
    heif_image_release(decoy);
    heif_image_handle_release(first);
  }
  heif_image_handle_release(main);
  heif_encoder_release(encoder);
  std::string file = heic::detail::Written(context);
  EXPECT_FALSE(file.empty());
  heif_context_free(context);
  return file;
}

TEST_F(PictureFixes, AHeicAsPhonesWriteItShowsItsMainPictureWhole) {
  std::string why;
  const auto served = Convert(PhoneHeic(), &why);
  ASSERT_NE(served, nullptr) << why;
  const Decoded got = DecodeStrictly(*served);
  ASSERT_TRUE(got.strict);
  EXPECT_EQ(got.width, kWidth - 1);
  EXPECT_EQ(got.height, kHeight - 1);
  for (int block = 0; block < 8; ++block) {
    const auto [x, y] = Middle(block);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(got.At(x, y)[c], kColours[block][c], 24) << block;
  }
}

TEST_F(PictureFixes, AHeicOfManyTilesShowsThemAllComposedIntoOnePicture) {
  std::string why;
  const auto served = Convert(heic::Grid(PhoneHeic(false), 2, 2, 2 * kWidth - 1, 2 * kHeight - 1), &why);
  ASSERT_NE(served, nullptr) << why;
  const Decoded got = DecodeStrictly(*served);
  ASSERT_TRUE(got.strict);
  EXPECT_EQ(got.width, 2 * kWidth - 1);
  EXPECT_EQ(got.height, 2 * kHeight - 1);
  for (int tile = 0; tile < 4; ++tile)
    for (int block = 0; block < 8; ++block) {
      const auto [x, y] = Middle(block);
      for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(got.At(x + tile % 2 * kWidth, y + tile / 2 * kHeight)[c], kColours[block][c], 24)
            << tile << " " << block;
    }
}

}  // namespace
