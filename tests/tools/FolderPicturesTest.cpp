// A person's pictures through the mirror: every common format as a JPEG of its pixels, upright by
// its orientation, the folder walked in natural order and served in turn, bad files skipped.
// Fixtures are written by libvips (the mirror's own decoder reads them back, so each is also
// checked pixel by pixel against what the test put in).

#include <curl/curl.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <turbojpeg.h>
#include <unistd.h>
#include <vips/vips.h>
#include <zlib.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "fetch/PictureTable.h"
#include "tests/support/Mirror.h"
#include "tests/tools/ShowFixtures.h"
#include "tools/picture-mirror/PictureWalk.h"

namespace {

namespace fs = std::filesystem;

using show_fixtures::Fetch;
using show_fixtures::Fetched;
using show_fixtures::NumberedJpeg;
using show_fixtures::WriteAll;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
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

TEST_F(FolderPictures, SubfoldersAndLinksAreWalkedOnceAndHiddenAndBadFilesLeftOut) {
  const fs::path f = m_scratch.Path() / "pictures";
  WriteAll(f / "img10.jpg", NumberedJpeg(10));
  WriteAll(f / "img2.jpg", NumberedJpeg(2));
  WriteAll(f / "IMG1.jpg", NumberedJpeg(1));
  WriteAll(f / "album" / "x.jpeg", NumberedJpeg(50));
  WriteAll(f / "album" / ".hidden.jpg", NumberedJpeg(98));
  WriteAll(f / ".thumbnails" / "y.jpg", NumberedJpeg(99));
  WriteAll(f / "notes.txt", "not a picture");
  WriteAll(f / "text.jpg", "a picture by name only");
  WriteAll(m_scratch.Path() / "card" / "phone.jpg", NumberedJpeg(70));
  // Links are followed as file managers follow them; a folder met again is not walked again.
  fs::create_symlink("..", f / "album" / "loop");
  fs::create_symlink(m_scratch.Path() / "card", f / "card-folder");
  fs::create_symlink(m_scratch.Path() / "card" / "phone.jpg", f / "linked.jpg");
  fs::create_symlink("album", f / "second-way-in");
  fs::create_symlink("/etc/passwd", f / "passwd.jpg");
  fs::create_symlink("/dev/zero", f / "zero.jpg");
  fs::create_symlink("nowhere.jpg", f / "broken.jpg");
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
    // 2 GiB of a JPEG's signature, sparse: nothing more of it is read.
    WriteAll(f / "huge.jpg", "\xFF\xD8\xFF\xE0");
    ASSERT_EQ(::truncate((f / "huge.jpg").c_str(), off_t{2} << 30), 0);
  }

  PictureMirror mirror({.dir = f.string()});
  // album/x.jpeg, bomb.png (refused), card-folder/phone.jpg, IMG1, img2, img10, linked.jpg,
  // second-way-in (album again: not walked), and once more.
  const std::vector<int> expected = {50, 70, 1, 2, 10, 70, 50, 70, 1, 2, 10, 70};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const Fetched got = Fetch(static_cast<int>(i) + 1, mirror);
    ASSERT_EQ(got.status, 200);
    EXPECT_TRUE(got.body == NumberedJpeg(expected[i])) << "request " << i << " should be " << expected[i];
  }
}

// A file is judged by its first bytes; its name only tells a camera's RAW file from a TIFF.
TEST(PictureKinds, AFileIsJudgedByItsFirstBytes) {
  using K = mirror::PictureKind;
  const std::string box = std::string(
      "\0\0\0\x1C"
      "ftyp",
      8);
  const struct {
    std::string head;
    const char* name;
    std::optional<K> kind;
  } cases[] = {
      {"\xFF\xD8\xFF\xE0", "a.jpg", K::Jpeg},
      {"\xFF\xD8\xFF\xE1", "no-extension", K::Jpeg},
      {"\x89PNG\r\n\x1A\n", "a.jpg", K::Png},
      {"GIF87a", "a.gif", K::Gif},
      {"GIF89a", "a", K::Gif},
      {std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), "a.webp", K::WebP},
      {std::string("RIFF\x10\0\0\0WAVEfmt ", 16), "a.webp", std::nullopt},
      {std::string("II*\0", 4), "a.tif", K::Tiff},
      {std::string("MM\0*", 4), "a.TIFF", K::Tiff},
      {std::string("II*\0", 4), "a.CR2", K::Raw},
      {std::string("MM\0*", 4), "a.nef", K::Raw},
      {std::string("II*\0", 4), "a.dng", K::Raw},
      {std::string("IIRO", 4), "a.orf", K::Raw},
      {std::string("IIU\0", 4), "a.rw2", K::Raw},
      {"FUJIFILMCCD-RAW 0201", "a.raf", K::Raw},
      {std::string("BM\x36\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0", 18), "a.bmp", K::Bmp},
      {"BMW service notes, 2023", "a.bmp", std::nullopt},
      {box + "heic" + std::string("\0\0\0\0", 4) + "mif1heic", "a.heic", K::Heif},
      {box + "mif1" + std::string("\0\0\0\0", 4) + "mif1heic", "a.heif", K::Heif},
      {box + "avif" + std::string("\0\0\0\0", 4) + "avifmif1", "a.avif", K::Avif},
      {box + "mif1" + std::string("\0\0\0\0", 4) + "mif1avif", "a.heic", K::Avif},
      {box + "crx " + std::string("\0\0\0\1", 4) + "crx isom", "a.cr3", K::Raw},
      {box + "isom" + std::string("\0\0\2\0", 4) + "isomiso2", "a.heic", std::nullopt},  // a film
      {"\xFF\x0A\xFA\x7F", "a.jxl", K::JpegXl},
      {std::string("\0\0\0\x0CJXL \r\n\x87\n", 12), "a.jxl", K::JpegXl},
      {"a picture by name only", "a.jpg", std::nullopt},
      {"", "empty.jpg", std::nullopt},
      {"\xFF\xD8", "cut.jpg", std::nullopt},
  };
  for (const auto& c : cases) {
    K kind = K::Jpeg;
    const bool known = mirror::KindFromContent(reinterpret_cast<const unsigned char*>(c.head.data()),
                                               c.head.size(), c.name, &kind);
    EXPECT_EQ(known, c.kind.has_value()) << c.name << " " << c.head;
    if (known && c.kind) {
      EXPECT_EQ(mirror::KindName(kind), std::string(mirror::KindName(*c.kind))) << c.name << " " << c.head;
    }
  }
}

std::size_t OpenDescriptors() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

TEST_F(FolderPictures, TheWalkClosesEveryFolderItOpensAndWalksALoopOnce) {
  const fs::path f = m_scratch.Path();
  WriteAll(f / "a" / "1.jpg", NumberedJpeg(1));
  WriteAll(f / "b" / "2.jpg", NumberedJpeg(2));
  fs::create_symlink("..", f / "a" / "up");      // a loop
  fs::create_symlink("../a", f / "b" / "side");  // a second way into a folder walked already
  fs::create_symlink("b", f / "c");
  const mirror::PictureRoot root(f.string());
  const std::size_t before = OpenDescriptors();
  for (int pass = 0; pass < 1000; ++pass) {
    const mirror::WalkResult walk = mirror::Walk(root, 0);
    ASSERT_EQ(walk.pictures.size(), 2u);
    EXPECT_EQ(walk.pictures[0].relative, "a/1.jpg");
    EXPECT_EQ(walk.pictures[1].relative, "b/2.jpg");
  }
  EXPECT_EQ(OpenDescriptors(), before);
}

// What the walk sees and what it tells a person, with the opens that guard every later read.
TEST_F(FolderPictures, TheWalkCountsKindsByContentAndTheOpenRefusesWhatIsNoPlainFile) {
  const fs::path f = m_scratch.Path();
  WriteAll(f / "a.jpg", NumberedJpeg(1));
  WriteAll(f / "b.PNG", "\x89PNG\r\n\x1A\nrest");
  WriteAll(f / "c" / "d.heic", std::string("\0\0\0\x18"
                                           "ftypheic\0\0\0\0mif1heic",
                                           24));
  WriteAll(f / "e.txt", "x");
  fs::create_symlink("/etc/passwd", f / "f.jpg");
  ASSERT_EQ(::mkfifo((f / "g.jpg").c_str(), 0600), 0);
  WriteAll(f / "h", NumberedJpeg(2));
  WriteAll(f / "i.CR2", std::string("II*\0\x10\0\0\0CR", 10));
  WriteAll(f / "j.tif", std::string("MM\0*\0\0\0\x08", 8));
  const mirror::PictureRoot root(f.string());
  const mirror::WalkResult walk = mirror::Walk(root, 0);
  EXPECT_EQ(
      mirror::Summary(root, walk),
      f.string() +
          ": 6 pictures (2 JPEG, 1 PNG, 1 TIFF, 1 HEIC/HEIF, 1 RAW); 3 files left out (2 not pictures; 1 "
          "not a plain file): e.txt, f.jpg, g.jpg");

  // Between the walk and the read, files may become anything; the open holds to its rules.
  fs::remove(f / "a.jpg");
  ASSERT_EQ(::mkfifo((f / "a.jpg").c_str(), 0600), 0);
  fs::create_symlink("/dev/null", f / "null.jpg");
  WriteAll(f / "inner" / "x.jpg", NumberedJpeg(2));
  fs::create_symlink(f / "inner", f / "linked");
  struct Refused {
    std::string relative;
    const char* why;
  };
  std::vector<Refused> refused = {
      {"a.jpg", "not a plain file"}, {"null.jpg", "not a plain file"}, {"missing.jpg", nullptr}};
  // A link into /proc's descriptor links would reach what this process has open.
  const int secret = ::open((f / "inner" / "x.jpg").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(secret, 0);
  fs::create_symlink("/proc/self/fd/" + std::to_string(secret), f / "descriptor.jpg");
  open_how how{};
  how.flags = O_RDONLY;
  how.resolve = RESOLVE_NO_MAGICLINKS;
  const long probe = ::syscall(SYS_openat2, AT_FDCWD, "/", &how, sizeof how);
  if (probe >= 0) {
    ::close(static_cast<int>(probe));
    refused.push_back({"descriptor.jpg", nullptr});
  }
  for (const Refused& r : refused) {
    std::string why;
    EXPECT_EQ(mirror::OpenPicture(root, r.relative, &why), -1) << r.relative;
    if (r.why) {
      EXPECT_EQ(why, r.why) << r.relative;
    }
  }
  ::close(secret);
  for (const char* relative : {"inner/x.jpg", "linked/x.jpg"}) {
    std::string why, bytes;
    const int fd = mirror::OpenPicture(root, relative, &why);
    ASSERT_GE(fd, 0) << why;
    EXPECT_TRUE(mirror::ReadPicture(fd, &bytes, &why)) << why;
    EXPECT_TRUE(bytes == NumberedJpeg(2));
  }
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
