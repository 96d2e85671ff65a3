// The mirror's limits at their very edges, with the values it ships: the door's bound on a request head and
// on the strangers waiting at once, its deadline for a head, the order of names that differ only in case or
// leading zeros, and the picture converter's ceiling and lossless turn for pictures just either side of their
// bounds.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <turbojpeg.h>
#include <unistd.h>
#include <vips/vips.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fetch/PictureTable.h"
#include "tests/support/Mirror.h"
#include "tests/support/MirrorConnection.h"
#include "tests/support/Scratch.h"
#include "tools/picture-mirror/PictureConverter.h"
#include "tools/picture-mirror/PictureWalk.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using Connection = MirrorConnection;

std::string StatusLine(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }

// A request for a picture whose head is exactly size bytes long, end of head included.
std::string HeadOfSize(std::size_t size) {
  const std::string start =
      "GET " + GetPictureAddress(1).str() + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n";
  const std::string padName = "X-Pad: ", end = "\r\n\r\n";
  return start + padName + std::string(size - start.size() - padName.size() - end.size(), 'p') + end;
}

// What the mirror promises in its usage and its door's description: a head of up to 16 KiB, at
// most 1024 strangers waiting at once, 5 s for a head. Stated here, not read from the code, so
// that a changed default fails a test.
constexpr std::size_t kShippedHeadBytes = 16 * 1024;
constexpr std::size_t kShippedMaxWaiting = 1024;
constexpr auto kShippedHeadDeadline = 5s;

TEST(MirrorEdges, AHeadOneByteOverTheBoundIsRefused) {
  PictureMirror mirror;
  Connection connection(mirror);
  ASSERT_TRUE(connection.Send(HeadOfSize(kShippedHeadBytes + 1)));
  const std::optional<std::string> answer = connection.UntilTheEnd();
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(StatusLine(*answer), "HTTP/1.1 431 Request Header Fields Too Large");
}

// The door reads a head in pieces of 4 KiB, and Beast's parser takes a head's whole lines as they
// come: every head up to the bound, however it is cut, is answered.
TEST(MirrorEdges, EveryHeadUpToTheBoundIsAnswered) {
  PictureMirror mirror;
  for (const std::size_t size :
       {std::size_t{4096}, std::size_t{4097}, std::size_t{10000}, kShippedHeadBytes}) {
    SCOPED_TRACE(size);
    const std::string head = HeadOfSize(size);
    ASSERT_EQ(head.size(), size);
    Connection connection(mirror);
    ASSERT_TRUE(connection.Send(head));
    const std::optional<std::string> answer = connection.UntilTheEnd();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(StatusLine(*answer), "HTTP/1.1 200 OK");
  }
}

// However many strangers come, exactly the cap wait at once: each newcomer past it sends the one
// waiting longest away without a word, and none of the others is touched. The program's own
// request, which comes last, is one more newcomer.
TEST(MirrorEdges, ExactlyTheCapOfStrangersWaitsAndEveryOneBeforeThemIsSentAway) {
  struct Case {
    const char* name;
    std::size_t cap;
    std::vector<std::string> arguments;
  };
  const Case cases[] = {{"given", 16, {"--max-waiting", "16"}}, {"shipped", kShippedMaxWaiting, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Room for the strangers and the mirror's own descriptors, in this process and the mirror.
    rlimit files{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
    const rlim_t needed = c.cap + 8 + 256;
    if (files.rlim_max != RLIM_INFINITY && files.rlim_max < needed) GTEST_SKIP() << "too few descriptors";
    if (files.rlim_cur != RLIM_INFINITY && files.rlim_cur < needed) {
      files.rlim_cur = needed;
      ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &files), 0);
    }
    PictureMirror mirror({.arguments = c.arguments});
    const std::size_t strangers = c.cap + 8;
    std::vector<std::unique_ptr<Connection>> waiting;
    for (std::size_t i = 0; i < strangers; ++i) {
      waiting.push_back(std::make_unique<Connection>(mirror));
      ASSERT_TRUE(waiting.back()->Open()) << i;
    }
    Connection program(mirror);
    ASSERT_TRUE(program.Send(HeadOfSize(512)));
    const std::optional<std::string> answer = program.UntilTheEnd();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(StatusLine(*answer), "HTTP/1.1 200 OK");
    // Strangers 0 .. strangers - cap went, one for each newcomer past the cap; the rest wait.
    const std::size_t sentAway = strangers - c.cap + 1;
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < strangers; ++i) {
      if (i < sentAway) {
        const std::optional<std::string> rest = waiting[i]->UntilTheEnd();
        if (!rest || !rest->empty()) ADD_FAILURE() << "stranger " << i << " was not sent away", ++wrong;
      } else if (!waiting[i]->Untouched()) {
        ADD_FAILURE() << "stranger " << i << " was touched", ++wrong;
      }
      if (wrong > 5) break;
    }
  }
}

// The shipped deadline for a head, waited for once for real: a stranger that sends nothing is answered 408
// and let go when it passes, not before and not long after.
TEST(MirrorEdges, AnIdleStrangerIsLetGoAtTheShippedHeadDeadline) {
  const auto deadline = kShippedHeadDeadline;
  PictureMirror mirror;
  const auto start = Clock::now();
  Connection idle(mirror);
  ASSERT_TRUE(idle.Open());
  const std::optional<std::string> answer = idle.UntilTheEnd(deadline + 3s);
  const auto waited = Clock::now() - start;
  ASSERT_TRUE(answer.has_value()) << "still waiting "
                                  << "3 s past the deadline";
  EXPECT_EQ(StatusLine(*answer).rfind("HTTP/1.1 408 ", 0), 0u) << *answer;
  EXPECT_GE(waited, deadline);
}

// Names that differ only in case or in leading zeros are still different names, in one order that
// does not depend on which the folder lists first.
TEST(NaturalOrder, NamesEqualButForCaseOrLeadingZerosHaveOneOrder) {
  const std::vector<std::pair<std::string, std::string>> pairs = {{"a.jpg", "A.jpg"},
                                                                  {"1.jpg", "01.jpg"},
                                                                  {"img01.jpg", "img1.jpg"},
                                                                  {"IMG_001.jpg", "img_1.jpg"},
                                                                  {"x/Photo.jpg", "x/photo.jpg"},
                                                                  {"2024/a.jpg", "02024/a.jpg"}};
  for (const auto& [a, b] : pairs) {
    SCOPED_TRACE(a + " and " + b);
    EXPECT_NE(mirror::NaturalLess(a, b), mirror::NaturalLess(b, a));
  }
  std::vector<std::string> names;
  for (const auto& [a, b] : pairs) names.insert(names.end(), {a, b});
  std::vector<std::string> forward = names, backward(names.rbegin(), names.rend());
  std::sort(forward.begin(), forward.end(), mirror::NaturalLess);
  std::sort(backward.begin(), backward.end(), mirror::NaturalLess);
  EXPECT_EQ(forward, backward);
}

// ---------------------------------------------------------------------------------------------
// The converter's bounds, with pictures made here: flat grey JPEGs (a few MB however many pixels),
// each made once by libvips and copied with another EXIF orientation.

namespace fs = std::filesystem;

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A flat grey JPEG of width x height, 4:4:4, at the given quality, with an EXIF orientation of 5.
std::string GreyJpeg(const fs::path& folder, int width, int height, int quality) {
  VipsImage *black = nullptr, *grey = nullptr;
  EXPECT_EQ(vips_black(&black, width, height, "bands", 3, nullptr), 0);
  EXPECT_EQ(vips_linear1(black, &grey, 1.0, 128.0, "uchar", TRUE, nullptr), 0);
  g_object_unref(black);
  grey->Type = VIPS_INTERPRETATION_sRGB;
  vips_image_set_int(grey, VIPS_META_ORIENTATION, 5);
  const fs::path file = folder / "made.jpg";
  EXPECT_EQ(
      vips_jpegsave(grey, file.c_str(), "Q", quality, "subsample_mode", VIPS_FOREIGN_SUBSAMPLE_OFF, nullptr),
      0)
      << vips_error_buffer();
  g_object_unref(grey);
  std::string bytes = ReadBytes(file);
  fs::remove(file);
  return bytes;
}

// The same JPEG with another EXIF orientation: the one orientation entry (tag 0x0112, type SHORT,
// count 1) of its TIFF header, in the byte order that header has.
std::string WithOrientation(std::string jpeg, int orientation) {
  const bool motorola = jpeg.find("MM\0*") != std::string::npos;
  const std::string entry = motorola ? std::string("\x01\x12\x00\x03\x00\x00\x00\x01", 8)
                                     : std::string("\x12\x01\x03\x00\x01\x00\x00\x00", 8);
  const std::size_t at = jpeg.find(entry);
  EXPECT_NE(at, std::string::npos) << "no orientation entry";
  if (at == std::string::npos) return jpeg;
  jpeg[at + 8 + (motorola ? 1 : 0)] = static_cast<char>(orientation);
  return jpeg;
}

struct Served {
  int width = 0, height = 0;
  std::string body;
};

// What a mirror serving the one picture file under folder sends for it, through plain requests on
// loopback: asked again while the mirror is still making it (a request does not wait for it long).
Served ServedAlone(const fs::path& folder) {
  PictureMirror mirror({.dir = folder.string()});
  const auto deadline = Clock::now() + 120s;  // a safety net against a hang, not a measure
  std::optional<std::string> answer;
  for (;;) {
    Connection connection(mirror);
    EXPECT_TRUE(connection.Send(HeadOfSize(512)));
    answer = connection.UntilTheEnd(120s);
    if ((answer && StatusLine(*answer) == "HTTP/1.1 200 OK") || Clock::now() > deadline) break;
    std::this_thread::sleep_for(50ms);
  }
  Served served;
  if (!answer || StatusLine(*answer) != "HTTP/1.1 200 OK") {
    ADD_FAILURE() << (answer ? StatusLine(*answer) : "no answer");
    return served;
  }
  served.body = answer->substr(answer->find("\r\n\r\n") + 4);
  tjhandle handle = tjInitDecompress();
  int subsampling = 0, colourspace = 0;
  EXPECT_EQ(
      tjDecompressHeader3(handle, reinterpret_cast<const unsigned char*>(served.body.data()),
                          served.body.size(), &served.width, &served.height, &subsampling, &colourspace),
      0);
  tjDestroy(handle);
  return served;
}

// The steps of every quantisation table of a JPEG, sorted: a lossless turn keeps them (a quarter
// turn transposes each table, which moves its steps but changes none), an encoding makes its own.
std::string QuantisationTables(const std::string& jpeg) {
  std::string tables;
  for (std::size_t at = 2; at + 4 <= jpeg.size() && static_cast<unsigned char>(jpeg[at]) == 0xFF;) {
    const unsigned char marker = static_cast<unsigned char>(jpeg[at + 1]);
    const std::size_t length = static_cast<std::size_t>(static_cast<unsigned char>(jpeg[at + 2])) << 8 |
                               static_cast<unsigned char>(jpeg[at + 3]);
    if (marker == 0xDB) tables += jpeg.substr(at + 4, length - 2);
    if (marker == 0xDA) break;  // the scan: no table after it that matters here
    at += 2 + length;
  }
  std::sort(tables.begin(), tables.end());
  return tables;
}

class MirrorConverterEdges : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(VIPS_INIT("mirror-edges-test"), 0); }
  void SetUp() override { m_folder = lumastra_test::MakeScratchFolder("mirror-edges"); }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(m_folder, ignored);
  }
  // A folder of its own holding the one file, for a mirror of its own: each picture is made with
  // the whole machine, not beside the others, within the mirror's time for one.
  fs::path Alone(const std::string& name, const std::string& bytes) const {
    const fs::path folder = m_folder / name;
    fs::create_directories(folder);
    std::ofstream(folder / (name + ".jpg"), std::ios::binary) << bytes;
    return folder;
  }
  fs::path m_folder;
};

// A picture just over the program's ceiling and turned a quarter by its orientation (5 to 8) is
// served upright, as tall as it is shown, shrunk alike whichever the turn, to what the mirror may
// hold to turn it: more than half the ceiling, never more than the ceiling.
TEST_F(MirrorConverterEdges, EveryQuarterTurnOfAPictureOverTheCeilingIsShrunkAlikeAndUpright) {
  constexpr int kWidth = 16400, kHeight = 8200;  // 134,480,000 pixels: just over 134,217,728
  static_assert(std::uint64_t{kWidth} * kHeight > mirror::kMaxPicturePixels);
  const std::string made = GreyJpeg(m_folder, kWidth, kHeight, 75);
  std::optional<std::pair<int, int>> first;
  for (int o = 5; o <= 8; ++o) {
    SCOPED_TRACE("orientation " + std::to_string(o));
    const Served served = ServedAlone(Alone(std::to_string(o), WithOrientation(made, o)));
    const std::uint64_t pixels = std::uint64_t(served.width) * std::uint64_t(served.height);
    EXPECT_LE(pixels, mirror::kMaxPicturePixels);
    EXPECT_GE(pixels, mirror::kMaxPicturePixels / 2) << served.width << " x " << served.height;
    if (!first) first = std::pair{served.width, served.height};
    EXPECT_EQ(std::pair(served.width, served.height), *first);
    EXPECT_NEAR(double(served.height) / served.width, double(kWidth) / kHeight, 0.01)
        << served.width << " x " << served.height;
  }
}

// The lossless turn is for a JPEG whose coefficients, two bytes a sample of every pixel, three
// samples a pixel, would fit whole beside the file and its result (it holds a band of them): a
// turned JPEG within that is turned losslessly (its own quantisation kept, every pixel), one a few
// thousand pixels past it is decoded and encoded again (the mirror's own tables, shrunk to what it
// may hold to turn it).
TEST_F(MirrorConverterEdges, AJpegJustPastTheLosslessTurnsBoundIsEncodedAgain) {
  struct Case {
    const char* name;
    int width, height;
    bool lossless;
  };
  // Whole 8 x 8 blocks, so that a perfect turn is possible for both.
  for (const Case& c : {Case{"within", 9400, 9400, true}, Case{"past", 9472, 9448, false}}) {
    SCOPED_TRACE(c.name);
    const std::string stored = WithOrientation(GreyJpeg(m_folder, c.width, c.height, 50), 6);
    // Either side of the bound, its own file size counted.
    EXPECT_EQ(
        std::uint64_t(c.width) * std::uint64_t(c.height) * 6 + 2 * stored.size() <= mirror::kMaxPictureBytes,
        c.lossless);
    const Served served = ServedAlone(Alone(c.name, stored));
    if (c.lossless) {
      EXPECT_EQ(served.width, c.height);
      EXPECT_EQ(served.height, c.width);
    } else {
      EXPECT_LE(served.width, c.height);
      EXPECT_NEAR(double(served.height) / served.width, double(c.width) / c.height, 0.002);
    }
    EXPECT_EQ(QuantisationTables(served.body) == QuantisationTables(stored), c.lossless);
  }
}

}  // namespace
