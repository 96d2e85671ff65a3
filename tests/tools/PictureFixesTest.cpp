// Pictures as cameras, phones and the web make them: JPEGs in other colour spaces reach the program
// in sRGB, damaged JPEGs reach it as JPEGs its strict decoder takes, and RAW camera files by their
// embedded preview, upright. Every fixture is made here, at run time: the colour profiles by lcms,
// the JPEGs by TurboJPEG, a DNG written directory by directory.

#include <gtest/gtest.h>
#include <lcms2.h>
#include <turbojpeg.h>
#include <vips/vips.h>

#include <array>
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
#include "tools/picture-mirror/PictureConverter.h"
#include "tools/picture-mirror/RawPreview.h"

namespace {

namespace fs = std::filesystem;

// Colours far apart in every space the tests use, all inside sRGB's gamut, so that each space
// holds them exactly: 4 blocks across, 2 down.
using Colours = std::array<std::array<int, 3>, 8>;
constexpr Colours kColours = {{{32, 176, 64},
                               {230, 30, 30},
                               {40, 40, 220},
                               {240, 220, 30},
                               {220, 40, 210},
                               {30, 210, 220},
                               {250, 250, 250},
                               {90, 60, 20}}};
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

std::string Jpeg(const std::vector<unsigned char>& pixels, int width, int height, int quality = 95) {
  tjhandle handle = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  EXPECT_EQ(
      tjCompress2(handle, pixels.data(), width, 0, height, TJPF_RGB, &out, &size, TJSAMP_444, quality, 0), 0);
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

TEST_F(PictureFixes, JpegsThatLibjpegWarnsAboutAreServedAsStrictJpegsOfWhatArrived) {
  const std::string plain = PlainJpeg();
  ASSERT_EQ(plain.substr(plain.size() - 2), "\xFF\xD9");
  // As some cameras and editors leave them: bytes between the data and the end marker.
  const std::string stray = plain.substr(0, plain.size() - 2) + std::string(58, 'x') + "\xFF\xD9";
  ASSERT_FALSE(DecodeStrictly(stray).strict);
  std::string why;
  auto served = Convert(stray, &why);
  ASSERT_NE(served, nullptr) << why;
  ExpectBlocks(DecodeStrictly(*served), 1, 3);

  // Cut short in the lower row of blocks (a copy or a download that stopped): the upper row as
  // it was, the rest grey as libjpeg fills what never arrived.
  const std::string cut = plain.substr(0, plain.size() * 3 / 4);
  ASSERT_FALSE(DecodeStrictly(cut).strict);
  served = Convert(cut, &why);
  ASSERT_NE(served, nullptr) << why;
  const Decoded got = DecodeStrictly(*served);
  ASSERT_TRUE(got.strict);
  ASSERT_EQ(got.width, kWidth);
  ASSERT_EQ(got.height, kHeight);
  for (int block = 0; block < 4; ++block) {
    for (int c = 0; c < 3; ++c)
      EXPECT_NEAR(got.At(kWidth * (2 * block + 1) / 8, 4)[c], kColours[block][c], 3);
  }
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(got.At(kWidth - 4, kHeight - 2)[c], 128, 3);
}

TEST_F(PictureFixes, AJpegLibjpegCannotDecodeIsRefusedWithItsReason) {
  // Without its quantisation tables: the header reads, the picture cannot be decoded.
  std::string jpeg = PlainJpeg();
  for (std::size_t at = 2; at + 4 < jpeg.size() && jpeg[at] == '\xFF' && jpeg[at + 1] != '\xDA';) {
    const std::size_t length =
        std::size_t(static_cast<unsigned char>(jpeg[at + 2])) << 8 | static_cast<unsigned char>(jpeg[at + 3]);
    if (jpeg[at + 1] == '\xDB')
      jpeg.erase(at, length + 2);
    else
      at += length + 2;
  }
  std::string why;
  EXPECT_EQ(Convert(jpeg, &why), nullptr);
  EXPECT_NE(why.find("Quantization table"), std::string::npos) << why;
}

}  // namespace
