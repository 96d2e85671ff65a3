// A person's pictures through the mirror: every common format as a JPEG of its pixels, upright by
// its orientation, the folder walked in natural order and served in turn, bad files skipped.
// Fixtures are written by libvips (the mirror's own decoder reads them back, so each is also
// checked pixel by pixel against what the test put in).

#include <curl/curl.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <turbojpeg.h>
#include <unistd.h>
#include <vips/vips.h>
#include <zlib.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fetch/PictureTable.h"
#include "tests/support/Mirror.h"
#include "tools/picture-mirror/PictureWalk.h"

namespace {

namespace fs = std::filesystem;

struct Fetched {
  CURLcode code = CURLE_OK;
  long status = 0;
  std::string body;
};

std::size_t Collect(char* data, std::size_t size, std::size_t count, void* body) {
  static_cast<std::string*>(body)->append(data, size * count);
  return size * count;
}

Fetched Fetch(int index, const PictureMirror& mirror) {
  static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  EXPECT_TRUE(initialised);
  Fetched result;
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, GetPictureAddress(index).str().c_str());
  curl_easy_setopt(curl, CURLOPT_PROXY, mirror.ProxyUrl().c_str());
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &result.body);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 120L);  // a safety net against a hang, not a measure
  result.code = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
  curl_easy_cleanup(curl);
  return result;
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteAll(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

class Scratch {
 public:
  Scratch() {
    std::string pattern = (fs::path(::testing::TempDir()) / "folder-pictures-XXXXXX").string();
    EXPECT_NE(::mkdtemp(pattern.data()), nullptr);
    m_path = pattern;
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(m_path, ec);
  }
  const fs::path& Path() const { return m_path; }

 private:
  fs::path m_path;
};

// The test picture: blocks of eight distinct colours, 4 across and 2 down, so that every turn and
// mirror of it is told apart by the colour of each block.
constexpr std::array<std::array<int, 3>, 8> kColours = {{{230, 30, 30},
                                                         {30, 200, 40},
                                                         {40, 40, 220},
                                                         {240, 220, 30},
                                                         {220, 40, 210},
                                                         {30, 210, 220},
                                                         {250, 250, 250},
                                                         {90, 60, 20}}};

struct Rgb {
  int width = 0, height = 0;
  std::vector<unsigned char> pixels;  // 3 bytes a pixel
  std::array<int, 3> At(int x, int y) const {
    const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
    return {pixels[i], pixels[i + 1], pixels[i + 2]};
  }
};

int BlockAt(int x, int y, int width, int height) { return (y * 2 / height) * 4 + x * 4 / width; }

// Writes the block picture with libvips under path (its extension picks the format, options in
// brackets as libvips reads them); alpha: the first block fully transparent.
void WriteBlocks(const fs::path& path, int width, int height, int orientation = 1, bool alpha = false,
                 const std::string& options = "", bool cmyk = false) {
  const int bands = alpha ? 4 : 3;
  std::vector<unsigned char> data(static_cast<std::size_t>(width) * height * bands);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const int block = BlockAt(x, y, width, height);
      unsigned char* p = &data[(static_cast<std::size_t>(y) * width + x) * bands];
      for (int c = 0; c < 3; ++c) p[c] = static_cast<unsigned char>(kColours[block][c]);
      if (alpha) p[3] = block == 0 ? 0 : 255;
    }
  VipsImage* image =
      vips_image_new_from_memory_copy(data.data(), data.size(), width, height, bands, VIPS_FORMAT_UCHAR);
  ASSERT_NE(image, nullptr) << vips_error_buffer();
  image->Type = VIPS_INTERPRETATION_sRGB;
  if (orientation != 1) vips_image_set_int(image, VIPS_META_ORIENTATION, orientation);
  fs::create_directories(path.parent_path());
  if (cmyk) {
    VipsImage* converted = nullptr;
    ASSERT_EQ(vips_colourspace(image, &converted, VIPS_INTERPRETATION_CMYK, nullptr), 0)
        << vips_error_buffer();
    g_object_unref(image);
    image = converted;
  }
  const int rc = vips_image_write_to_file(image, (path.string() + options).c_str(), nullptr);
  g_object_unref(image);
  ASSERT_EQ(rc, 0) << path << ": " << vips_error_buffer();
}

struct Answer {
  bool ok = false;
  int subsampling = -1;
  Rgb rgb;
};

Answer DecodeJpeg(const std::string& jpeg) {
  Answer a;
  tjhandle handle = tjInitDecompress();
  const auto* data = reinterpret_cast<const unsigned char*>(jpeg.data());
  int colourspace = 0;
  if (tjDecompressHeader3(handle, data, jpeg.size(), &a.rgb.width, &a.rgb.height, &a.subsampling,
                          &colourspace) == 0) {
    a.rgb.pixels.resize(static_cast<std::size_t>(a.rgb.width) * a.rgb.height * 3);
    a.ok = tjDecompress2(handle, data, jpeg.size(), a.rgb.pixels.data(), a.rgb.width, 0, a.rgb.height,
                         TJPF_RGB, 0) == 0;
  }
  tjDestroy(handle);
  return a;
}

// The stored pixel that a display pixel (x, y) shows under an EXIF orientation, for a stored
// picture of width x height.
std::pair<int, int> Stored(int orientation, int x, int y, int width, int height) {
  switch (orientation) {
    case 2:
      return {width - 1 - x, y};
    case 3:
      return {width - 1 - x, height - 1 - y};
    case 4:
      return {x, height - 1 - y};
    case 5:
      return {y, x};
    case 6:
      return {y, height - 1 - x};
    case 7:
      return {width - 1 - y, height - 1 - x};
    case 8:
      return {width - 1 - y, x};
    default:
      return {x, y};
  }
}

// Every block's middle in the answer against the colour the stored picture has there.
using Colours = std::array<std::array<int, 3>, 8>;

void ExpectBlocks(const Answer& answer, int width, int height, int orientation, int tolerance,
                  bool firstTransparent = false, const Colours& colours = kColours) {
  ASSERT_TRUE(answer.ok);
  const bool swapped = orientation >= 5;
  ASSERT_EQ(answer.rgb.width, swapped ? height : width);
  ASSERT_EQ(answer.rgb.height, swapped ? width : height);
  for (int by = 0; by < 4; ++by)
    for (int bx = 0; bx < 4; ++bx) {
      // Points well inside the blocks of the display picture, away from every edge.
      const int x = answer.rgb.width * (2 * bx + 1) / 8, y = answer.rgb.height * (2 * by + 1) / 8;
      const auto [sx, sy] = Stored(orientation, x, y, width, height);
      const int block = BlockAt(sx, sy, width, height);
      std::array<int, 3> want = colours[block];
      if (firstTransparent && block == 0) want = {0, 0, 0};
      const std::array<int, 3> got = answer.rgb.At(x, y);
      for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(got[c], want[c], tolerance) << "at " << x << "," << y << " channel " << c;
    }
}

class FolderPictures : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(VIPS_INIT("folder-pictures-test"), 0); }
  Scratch m_scratch;
};

struct FormatCase {
  const char* name;
  const char* options;  // how libvips writes it
  int tolerance;        // lossy formats carry their own error
  bool alpha = false;
  bool cmyk = false;  // written in print colours
};

TEST_F(FolderPictures, EveryFormatIsServedAsAJpegOfItsPixelsInFullQualityAndWithoutSubsampling) {
  const std::vector<FormatCase> formats = {
      {"01.png", "", 4},
      {"02.png", "", 4, true},  // transparency over black
      {"03.webp", "[lossless]", 4},
      {"04.gif", "[dither=0]", 4},
      {"05.tif", "", 4},
      {"06.bmp", "", 4},
      {"07.heic", "[Q=95]", 24},
      {"08.avif", "[Q=95]", 24},
      {"09.jxl", "[lossless]", 4},
      {"10.jpg", "[Q=100]", 16, false, true},  // CMYK, which the program cannot read as it is
  };
  constexpr int kWidth = 128, kHeight = 64;
  for (const FormatCase& f : formats)
    WriteBlocks(m_scratch.Path() / f.name, kWidth, kHeight, 1, f.alpha, f.options, f.cmyk);
  PictureMirror mirror({.dir = m_scratch.Path().string()});
  for (const FormatCase& f : formats) {
    SCOPED_TRACE(f.name);
    const Fetched got = Fetch(1, mirror);
    ASSERT_EQ(got.status, 200);
    const Answer answer = DecodeJpeg(got.body);
    EXPECT_EQ(answer.subsampling, TJSAMP_444);
    Colours colours = kColours;
    if (f.cmyk) {
      // Print colours do not reach every screen colour: the right ones are the file's own, seen
      // in sRGB (the rendering intents of a profile and of a plain conversion differ a little).
      VipsImage* stored = vips_image_new_from_file((m_scratch.Path() / f.name).c_str(), nullptr);
      VipsImage* rgb = nullptr;
      ASSERT_EQ(vips_colourspace(stored, &rgb, VIPS_INTERPRETATION_sRGB, nullptr), 0) << vips_error_buffer();
      for (int block = 0; block < 8; ++block) {
        double* values = nullptr;
        int n = 0;
        ASSERT_EQ(vips_getpoint(rgb, &values, &n, kWidth * (2 * (block % 4) + 1) / 8,
                                kHeight * (2 * (block / 4) + 1) / 4, nullptr),
                  0);
        for (int c = 0; c < 3 && c < n; ++c) colours[block][c] = static_cast<int>(values[c] + 0.5);
        g_free(values);
      }
      g_object_unref(rgb);
      g_object_unref(stored);
    }
    ExpectBlocks(answer, kWidth, kHeight, 1, f.tolerance, f.alpha, colours);
  }
}

TEST_F(FolderPictures, EveryOrientationIsShownUprightLosslesslyWhereTheSizeAllows) {
  // 128 x 64 in 4:4:4 is whole blocks: the lossless transform. 124 x 60 in 4:2:0 is not: decoded,
  // turned and encoded again.
  struct Shape {
    const char* name;
    int width, height;
    const char* options;
  };
  const Shape shapes[] = {{"partial", 124, 60, "[Q=100,subsample_mode=on]"},  // in name order
                          {"whole", 128, 64, "[Q=100,subsample_mode=off]"}};
  for (int o = 1; o <= 8; ++o)
    for (const Shape& s : shapes)
      WriteBlocks(m_scratch.Path() / (std::to_string(o) + "-" + s.name + ".jpg"), s.width, s.height, o, false,
                  s.options);
  PictureMirror mirror({.dir = m_scratch.Path().string()});
  for (int o = 1; o <= 8; ++o)
    for (const Shape& s : shapes) {
      SCOPED_TRACE(std::to_string(o) + "-" + s.name);
      const Fetched got = Fetch(2, mirror);
      ASSERT_EQ(got.status, 200);
      if (o == 1) {
        // Nothing to turn: the file as it is.
        EXPECT_TRUE(got.body == ReadAll(m_scratch.Path() / (std::string("1-") + s.name + ".jpg")));
        continue;
      }
      const Answer answer = DecodeJpeg(got.body);
      ExpectBlocks(answer, s.width, s.height, o, 12);
      if (std::string(s.name) == "whole") {
        // Lossless: every pixel is the stored picture's own, only moved.
        const Answer stored =
            DecodeJpeg(ReadAll(m_scratch.Path() / (std::to_string(o) + "-" + s.name + ".jpg")));
        ASSERT_TRUE(stored.ok);
        int differ = 0;
        for (int y = 0; y < answer.rgb.height; ++y)
          for (int x = 0; x < answer.rgb.width; ++x) {
            const auto [sx, sy] = Stored(o, x, y, s.width, s.height);
            differ += answer.rgb.At(x, y) != stored.rgb.At(sx, sy);
          }
        EXPECT_EQ(differ, 0);
      }
      // Nothing in the answer would turn it again.
      VipsImage* header = vips_image_new_from_buffer(got.body.data(), got.body.size(), "", nullptr);
      ASSERT_NE(header, nullptr);
      EXPECT_EQ(vips_image_get_orientation(header), 1);
      g_object_unref(header);
    }
}

TEST_F(FolderPictures, APictureOverTheProgramsCeilingIsShrunkToTheLargestSizeUnderIt) {
  // 11600 x 11600 is a little over 134,217,728 pixels (512 MiB of 32-bit pixels).
  constexpr int kSide = 11600;
  VipsImage *black = nullptr, *grey = nullptr;
  ASSERT_EQ(vips_black(&black, kSide, kSide, "bands", 3, nullptr), 0);
  ASSERT_EQ(vips_linear1(black, &grey, 1.0, 128.0, "uchar", TRUE, nullptr), 0);
  const fs::path file = m_scratch.Path() / "big.jpg";
  ASSERT_EQ(vips_image_write_to_file(grey, file.c_str(), nullptr), 0) << vips_error_buffer();
  g_object_unref(grey);
  g_object_unref(black);
  PictureMirror mirror({.dir = m_scratch.Path().string()});
  const Fetched got = Fetch(1, mirror);
  ASSERT_EQ(got.status, 200);
  tjhandle handle = tjInitDecompress();
  int width = 0, height = 0, subsampling = 0, colourspace = 0;
  ASSERT_EQ(tjDecompressHeader3(handle, reinterpret_cast<const unsigned char*>(got.body.data()),
                                got.body.size(), &width, &height, &subsampling, &colourspace),
            0);
  tjDestroy(handle);
  EXPECT_LE(std::uint64_t(width) * std::uint64_t(height), std::uint64_t{512} << 20 >> 2);
  EXPECT_GE(width, kSide - 20);
  EXPECT_EQ(width, height);
}

// A small valid JPEG told apart from the others by a comment segment carrying its number.
std::string NumberedJpeg(int number) {
  static const std::string base = [] {
    VipsImage* image = vips_image_new_from_memory_copy(std::string(8 * 8 * 3, '\x60').data(), 8 * 8 * 3, 8, 8,
                                                       3, VIPS_FORMAT_UCHAR);
    void* buffer = nullptr;
    std::size_t length = 0;
    EXPECT_EQ(vips_jpegsave_buffer(image, &buffer, &length, nullptr), 0);
    std::string bytes(static_cast<const char*>(buffer), length);
    g_free(buffer);
    g_object_unref(image);
    return bytes;
  }();
  const std::string text = "picture " + std::to_string(number);
  std::string segment = {'\xFF', '\xFE', static_cast<char>((text.size() + 2) >> 8),
                         static_cast<char>((text.size() + 2) & 0xFF)};
  return base.substr(0, 2) + segment + text + base.substr(2);
}

TEST_F(FolderPictures, AFolderOf250IsServedWholeInNaturalOrderAcrossTwoPassesOfTheTable) {
  // set1/pic1..pic25, set2/pic26.., ..., set10/..pic250: natural order is number order, whatever
  // the case of the names; the files are written in another order.
  std::vector<fs::path> paths;
  for (int k = 1; k <= 250; ++k)
    paths.push_back(m_scratch.Path() / ("set" + std::to_string((k - 1) / 25 + 1)) /
                    ((k % 3 ? "pic" : "PIC") + std::to_string(k) + ".jpg"));
  for (int k = 250; k >= 1; --k) WriteAll(paths[static_cast<std::size_t>(k - 1)], NumberedJpeg(k));

  // An address that fails is no picture lost: the next request gets the picture it would have.
  PictureMirror mirror({.scenario = "7 status 404\n", .dir = m_scratch.Path().string()});
  std::vector<std::string> served;
  int failed = 0;
  for (int pass = 0; pass < 2; ++pass)
    for (int index = 1; index <= kPictureCount; ++index) {
      const Fetched got = Fetch(index, mirror);
      if (got.status == 200) {
        served.push_back(got.body);
      } else {
        ++failed;
      }
      if (served.size() == 1 && pass == 0 && got.status == 200) {
        // While the first pass runs: one picture goes, one comes. The first pass skips the one that
        // went without a failed request; the one that came joins the next pass, in its place.
        fs::remove(paths[99]);
        WriteAll(m_scratch.Path() / "set10" / "pic251.jpg", NumberedJpeg(251));
      }
    }
  // Two passes of the table's addresses, less the https addresses (refused) and the failing one
  // (wherever the table repeats it).
  int failing = 0;
  for (int index = 1; index <= kPictureCount; ++index)
    if (GetPictureAddress(index).str().rfind("https://", 0) == 0 ||
        GetPictureAddress(index).str() == GetPictureAddress(7).str())
      ++failing;
  EXPECT_EQ(failed, 2 * failing);
  std::vector<int> expected;
  for (int k = 1; k <= 250; ++k)
    if (k != 100) expected.push_back(k);
  for (int k = 1; expected.size() < served.size(); k = k % 251 + 1)
    if (k != 100) expected.push_back(k);
  ASSERT_EQ(served.size(), expected.size());
  for (std::size_t i = 0; i < served.size(); ++i)
    ASSERT_TRUE(served[i] == NumberedJpeg(expected[i]))
        << "request " << i << " should be picture " << expected[i];
}

TEST_F(FolderPictures, SubfoldersAreWalkedAndHiddenFilesLinksLoopsAndBadFilesLeftOut) {
  const fs::path f = m_scratch.Path() / "pictures";
  WriteAll(f / "img10.jpg", NumberedJpeg(10));
  WriteAll(f / "img2.jpg", NumberedJpeg(2));
  WriteAll(f / "IMG1.jpg", NumberedJpeg(1));
  WriteAll(f / "album" / "x.jpeg", NumberedJpeg(50));
  WriteAll(f / "album" / ".hidden.jpg", NumberedJpeg(98));
  WriteAll(f / ".thumbnails" / "y.jpg", NumberedJpeg(99));
  WriteAll(f / "notes.txt", "not a picture");
  WriteAll(f / "text.jpg", "a picture by name only");
  WriteAll(m_scratch.Path() / "outside" / "secret.jpg", NumberedJpeg(97));
  fs::create_symlink("..", f / "album" / "loop");
  fs::create_symlink(m_scratch.Path() / "outside", f / "outside-folder");
  fs::create_symlink(m_scratch.Path() / "outside" / "secret.jpg", f / "outside.jpg");
  fs::create_symlink("/etc/passwd", f / "passwd.jpg");
  fs::create_symlink("/dev/zero", f / "zero.jpg");
  fs::create_symlink("img2.jpg", f / "same.jpg");
  ASSERT_EQ(::mkfifo((f / "fifo.jpg").c_str(), 0600), 0);
  {
    // A decompression bomb: a small PNG whose header claims 100000 x 100000 pixels.
    WriteBlocks(f / "bomb.png", 64, 32);
    std::string png = ReadAll(f / "bomb.png");
    const unsigned char size[8] = {0, 1, 0x86, 0xA0, 0, 1, 0x86, 0xA0};  // 100000, 100000
    png.replace(16, 8, reinterpret_cast<const char*>(size), 8);
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(png.data() + 12), 17);
    const unsigned char crcBytes[4] = {static_cast<unsigned char>(crc >> 24),
                                       static_cast<unsigned char>(crc >> 16),
                                       static_cast<unsigned char>(crc >> 8), static_cast<unsigned char>(crc)};
    png.replace(29, 4, reinterpret_cast<const char*>(crcBytes), 4);
    WriteAll(f / "bomb.png", png);
  }
  {
    // 2 GiB named .jpg, sparse: nothing of it is read.
    const int fd = ::open((f / "huge.jpg").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, off_t{2} << 30), 0);
    ::close(fd);
  }

  PictureMirror mirror({.dir = f.string()});
  const std::vector<int> expected = {50, 1, 2, 10, 50, 1, 2, 10};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const Fetched got = Fetch(static_cast<int>(i) + 1, mirror);
    ASSERT_EQ(got.status, 200);
    EXPECT_TRUE(got.body == NumberedJpeg(expected[i])) << "request " << i << " should be " << expected[i];
  }
}

// What the walk sees and what it tells a person, with the opens that guard every later read.
TEST_F(FolderPictures, TheWalkCountsKindsAndReasonsAndTheOpenRefusesWhatIsNoPlainFileBelowTheFolder) {
  const fs::path f = m_scratch.Path();
  WriteAll(f / "a.jpg", NumberedJpeg(1));
  WriteAll(f / "b.PNG", "x");
  WriteAll(f / "c" / "d.heic", "x");
  WriteAll(f / "e.txt", "x");
  fs::create_symlink("/etc/passwd", f / "f.jpg");
  ASSERT_EQ(::mkfifo((f / "g.jpg").c_str(), 0600), 0);
  const mirror::PictureRoot root(f.string());
  const mirror::WalkResult walk = mirror::Walk(root, 0);
  EXPECT_EQ(mirror::Summary(root, walk),
            f.string() +
                ": 3 pictures (1 JPEG, 1 PNG, 1 HEIC/HEIF); 3 files left out (1 not a picture; 1 link, not "
                "followed; 1 not a plain file): e.txt, f.jpg, g.jpg");

  // Between the walk and the read, files may become anything; the open holds to its rules.
  fs::remove(f / "a.jpg");
  ASSERT_EQ(::mkfifo((f / "a.jpg").c_str(), 0600), 0);
  fs::remove_all(f / "c");
  fs::create_symlink("/etc", f / "c");
  WriteAll(f / "inner" / "x.jpg", NumberedJpeg(2));
  const struct {
    const char* relative;
    const char* why;
  } refused[] = {{"a.jpg", "not a plain file"},
                 {"f.jpg", "a link, not followed"},
                 {"c/passwd", "a link, not followed"},
                 {"../outside.jpg", nullptr}};
  for (const auto& r : refused) {
    std::string why;
    EXPECT_EQ(mirror::OpenPicture(root, r.relative, &why), -1) << r.relative;
    if (r.why) {
      EXPECT_EQ(why, r.why) << r.relative;
    }
  }
  std::string why, bytes;
  const int fd = mirror::OpenPicture(root, "inner/x.jpg", &why);
  ASSERT_GE(fd, 0) << why;
  EXPECT_TRUE(mirror::ReadPicture(fd, &bytes, &why)) << why;
  EXPECT_TRUE(bytes == NumberedJpeg(2));
}

TEST(NaturalOrder, SortsAsFileManagersDo) {
  const std::vector<std::string> sorted = {"2024 summer/img1.jpg",
                                           "2024 summer/IMG2.jpg",
                                           "2024 summer/img10.jpg",
                                           "a.jpg",
                                           "B.jpg",
                                           "img02b.jpg",
                                           "img2c.jpg",
                                           "img9/z.jpg",
                                           "img10/a.jpg",
                                           "z/a.jpg",
                                           "z0.jpg"};
  for (std::size_t i = 0; i + 1 < sorted.size(); ++i) {
    EXPECT_TRUE(mirror::NaturalLess(sorted[i], sorted[i + 1])) << sorted[i] << " < " << sorted[i + 1];
    EXPECT_FALSE(mirror::NaturalLess(sorted[i + 1], sorted[i])) << sorted[i + 1] << " !< " << sorted[i];
  }
}

}  // namespace
