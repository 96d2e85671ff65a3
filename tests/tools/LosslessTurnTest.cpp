// The lossless turn read in bands: whatever the orientation, the sampling, the restart markers,
// the scans and the number of passes, the JPEG written is the same bytes as the one-pass turn's,
// the same coefficients as libjpeg's own arrays give (the same picture made progressive, which is
// read whole) and the same pixels as jpegtran's perfect transform; a damaged stream gives what the
// one-pass turn gives, and a stream whose component comes back, or a stop between two passes, ends
// in nothing.

// clang-format off
#include <cstddef>
#include <cstdio>
#include <jpeglib.h>  // needs <cstddef> and <cstdio> first
// clang-format on

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/Scratch.h"
#include "tools/picture-mirror/LosslessTurn.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// How a fixture is written: grey (one component) or YCbCr with the luma's sampling, its restart
// interval in MCUs, and its scans.
enum class Scans { Interleaved, OneAComponent, Progressive };
struct Make {
  const char* name;
  int width, height;
  int components;  // 1 or 3
  int h, v;        // the luma's sampling factors, chroma 1 x 1
  unsigned restart = 0;
  Scans scans = Scans::Interleaved;
};

std::string Written(const Make& m) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr error{};
  cinfo.err = jpeg_std_error(&error);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(m.width);
  cinfo.image_height = static_cast<JDIMENSION>(m.height);
  cinfo.input_components = m.components;
  cinfo.in_color_space = m.components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 85, TRUE);
  cinfo.comp_info[0].h_samp_factor = m.h;
  cinfo.comp_info[0].v_samp_factor = m.v;
  cinfo.restart_interval = m.restart;
  jpeg_scan_info oneEach[3];
  if (m.scans == Scans::OneAComponent) {
    for (int c = 0; c < m.components; ++c) oneEach[c] = jpeg_scan_info{1, {c}, 0, 63, 0, 0};
    cinfo.scan_info = oneEach;
    cinfo.num_scans = m.components;
  }
  if (m.scans == Scans::Progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  // Gradients under noise: every frequency of every block, of both signs.
  std::vector<JSAMPLE> row(static_cast<std::size_t>(m.width * m.components));
  std::uint32_t state = 12345;
  for (int y = 0; y < m.height; ++y) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      state = state * 1664525u + 1013904223u;
      const int x = static_cast<int>(i) / m.components, c = static_cast<int>(i) % m.components;
      row[i] = static_cast<JSAMPLE>((x * (3 + c) + y * (5 - c) + static_cast<int>(state >> 26)) & 255);
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  std::string jpeg(reinterpret_cast<const char*>(buffer), size);
  jpeg_destroy_compress(&cinfo);
  std::free(buffer);
  return jpeg;
}

struct Decoded {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;
  bool operator==(const Decoded&) const = default;
};

Decoded Pixels(const std::string& jpeg) {
  Decoded d;
  tjhandle handle = tjInitDecompress();
  int subsampling = 0, colourspace = 0;
  const auto* data = reinterpret_cast<const unsigned char*>(jpeg.data());
  if (tjDecompressHeader3(handle, data, jpeg.size(), &d.width, &d.height, &subsampling, &colourspace) == 0) {
    d.rgb.resize(static_cast<std::size_t>(d.width) * static_cast<std::size_t>(d.height) * 3);
    if (tjDecompress2(handle, data, jpeg.size(), d.rgb.data(), d.width, 0, d.height, TJPF_RGB, 0) != 0)
      d.rgb.clear();
  }
  tjDestroy(handle);
  return d;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// jpegtran on a file of the scratch folder, its output read back; empty when it fails. A run
// that takes over 20 s fails the test.
class Jpegtran {
 public:
  Jpegtran() : m_folder(lumastra_test::MakeScratchFolder("lossless-turn")) {}
  ~Jpegtran() { fs::remove_all(m_folder); }

  std::string operator()(const std::string& jpeg, std::vector<std::string> options) const {
    const fs::path in = m_folder / "in.jpg", out = m_folder / "out.jpg";
    std::ofstream(in, std::ios::binary) << jpeg;
    fs::remove(out);
    std::vector<std::string> argv = {"jpegtran", "-copy", "none"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), {"-outfile", out.string(), in.string()});
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "jpegtran", &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
      ADD_FAILURE() << "jpegtran cannot be started (Debian: libjpeg-turbo-progs)";
      return {};
    }
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (::waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        ADD_FAILURE() << "jpegtran did not end within 20 s";
        return {};
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ReadFile(out) : std::string();
  }

 private:
  fs::path m_folder;
};

// jpegtran's transform for each EXIF orientation.
const std::vector<std::string> kJpegtranTurns[] = {{},
                                                   {},
                                                   {"-flip", "horizontal"},
                                                   {"-rotate", "180"},
                                                   {"-flip", "vertical"},
                                                   {"-transpose"},
                                                   {"-rotate", "90"},
                                                   {"-transverse"},
                                                   {"-rotate", "270"}};

constexpr std::uint64_t kOnePass = std::uint64_t{1} << 40;

std::shared_ptr<const std::string> Turned(const std::string& jpeg, int orientation, std::uint64_t bandBytes,
                                          const std::function<bool()>& stop = {}) {
  return mirror::TurnLosslessly(jpeg, orientation, stop, mirror::TurnBands{bandBytes, 1 << 20});
}

// Sizes in whole MCUs (every turn perfect) and not (a mirror across a partial MCU is refused, a
// transposition alone is not); every sampling libjpeg writes; restart markers, one scan a
// component; bands of one row of MCUs, of a few, and one pass.
TEST(LosslessTurnBands, EveryOrientationSamplingAndBandCountGivesTheOnePassBytesAndJpegtransPixels) {
  const Make cases[] = {
      {"4:4:4", 48, 40, 3, 1, 1},
      {"4:2:2", 64, 40, 3, 2, 1},
      {"4:2:0", 64, 48, 3, 2, 2},
      {"4:4:0", 40, 64, 3, 1, 2},
      {"grey", 40, 24, 1, 1, 1},
      {"4:2:0 partial MCUs", 61, 43, 3, 2, 2},
      {"grey partial blocks", 37, 21, 1, 1, 1},
      {"4:2:0 restart every MCU", 48, 48, 3, 2, 2, 1},
      {"4:2:2 restart every 3 MCUs, one scan a component", 80, 32, 3, 2, 1, 3, Scans::OneAComponent}};
  const Jpegtran jpegtran;
  for (const Make& m : cases) {
    const std::string jpeg = Written(m);
    // The same coefficients made progressive, which the turn reads whole, in libjpeg's own arrays.
    const std::string progressive = jpegtran(jpeg, {"-progressive"});
    ASSERT_FALSE(progressive.empty()) << m.name;
    for (int orientation = 2; orientation <= 8; ++orientation) {
      SCOPED_TRACE(std::string(m.name) + ", orientation " + std::to_string(orientation));
      const auto once = Turned(jpeg, orientation, kOnePass);
      const std::string reference = jpegtran(jpeg, [&] {
        auto options = kJpegtranTurns[orientation];
        options.insert(options.begin(), "-perfect");
        return options;
      }());
      ASSERT_EQ(once == nullptr, reference.empty());
      const auto whole = mirror::TurnLosslessly(progressive, orientation);
      ASSERT_EQ(whole == nullptr, once == nullptr);
      if (!once) continue;
      EXPECT_EQ(*whole, *once);
      const Decoded pixels = Pixels(*once);
      EXPECT_FALSE(pixels.rgb.empty());
      EXPECT_EQ(pixels, Pixels(reference));
      // A band a row of MCUs, and bands of about a quarter of the picture.
      for (const std::uint64_t band :
           {std::uint64_t{1}, std::uint64_t(m.width * m.height * m.components / 2)}) {
        const auto banded = Turned(jpeg, orientation, band);
        ASSERT_NE(banded, nullptr) << band;
        EXPECT_EQ(*banded, *once) << band;
      }
    }
  }
}

// Each pass after the first asks whether to stop: a band a row of MCUs takes a pass a row, the
// cap on passes makes fewer larger bands, a picture within a band takes one pass, and a stop
// between two passes ends the turn in nothing.
TEST(LosslessTurnBands, PassesFollowTheBandsAndAStopBetweenTwoEndsTheTurn) {
  const std::string jpeg = Written({"4:2:0", 64, 48, 3, 2, 2});  // 3 rows of MCUs, 4 turned
  struct Case {
    int orientation;
    std::uint64_t bytes;
    int mostPasses, passes;
  };
  for (const Case& c : {Case{3, 1, 100, 3}, Case{6, 1, 100, 4}, Case{6, 1, 3, 2}, Case{8, 1, 2, 2},
                        Case{6, kOnePass, 100, 1}}) {
    SCOPED_TRACE(std::to_string(c.orientation) + " in passes of " + std::to_string(c.bytes) +
                 " bytes, at most " + std::to_string(c.mostPasses));
    int asked = 0;
    const auto turned =
        mirror::TurnLosslessly(jpeg, c.orientation, [&] { return ++asked < 0; }, {c.bytes, c.mostPasses});
    ASSERT_NE(turned, nullptr);
    EXPECT_EQ(asked + 1, c.passes);
    if (c.passes > 1) {
      asked = 0;
      EXPECT_EQ(mirror::TurnLosslessly(jpeg, c.orientation, [&] { return ++asked == c.passes - 1; },
                                       {c.bytes, c.mostPasses}),
                nullptr);
      EXPECT_EQ(asked, c.passes - 1);
    }
  }
}

// The markers' segments of a JPEG up to its end: [start, end) of each, a scan with its data.
std::vector<std::pair<std::size_t, std::size_t>> Segments(const std::string& jpeg) {
  std::vector<std::pair<std::size_t, std::size_t>> segments;
  std::size_t at = 2;
  while (at + 2 <= jpeg.size()) {
    const auto marker = static_cast<unsigned char>(jpeg[at + 1]);
    std::size_t end = at + 2;
    if (marker != 0xD9 && end + 2 <= jpeg.size())
      end += static_cast<unsigned char>(jpeg[at + 2]) << 8 | static_cast<unsigned char>(jpeg[at + 3]);
    if (marker == 0xDA)  // the entropy-coded data: up to the next marker that is no restart
      while (end + 1 < jpeg.size() && !(static_cast<unsigned char>(jpeg[end]) == 0xFF && jpeg[end + 1] != 0 &&
                                        (jpeg[end + 1] & 0xF8) != 0xD0))
        ++end;
    segments.emplace_back(at, end);
    if (marker == 0xD9) break;
    at = end;
  }
  return segments;
}

// Damaged streams: cut short, bytes changed in a scan's data, a stray end marker in it; each
// turned in bands as in one pass (libjpeg's warnings are not errors here: what it could not read
// stays zero, alike in every pass). A component whose scan comes again after the others is refused in any
// number of passes, without a trace under the sanitizers.
TEST(LosslessTurnBands, ADamagedStreamIsTurnedInBandsAsInOnePassOrRefused) {
  const std::string jpeg = Written({"4:2:0 one scan a component", 64, 48, 3, 2, 2, 0, Scans::OneAComponent});
  const auto segments = Segments(jpeg);
  ASSERT_EQ(segments.back().first + 2, jpeg.size());
  std::vector<std::string> damaged;
  for (const std::size_t cut : {jpeg.size() / 3, jpeg.size() / 2, jpeg.size() - 40})
    damaged.push_back(jpeg.substr(0, cut));
  // In the middle of each scan's data: bytes changed, or a stray end of the picture.
  for (const auto& [start, end] : segments) {
    if (static_cast<unsigned char>(jpeg[start + 1]) != 0xDA) continue;
    const std::size_t at = (start + end) / 2;
    std::string changed = jpeg;
    for (std::size_t i = 0; i < 6; ++i) changed[at + i * 3] = static_cast<char>(changed[at + i * 3] ^ 0x5A);
    damaged.push_back(changed);
    std::string stray = jpeg;
    stray[at] = '\xFF';
    stray[at + 1] = '\xD9';
    damaged.push_back(stray);
  }
  for (std::size_t d = 0; d < damaged.size(); ++d) {
    for (int orientation = 2; orientation <= 8; ++orientation) {
      SCOPED_TRACE("damaged " + std::to_string(d) + ", orientation " + std::to_string(orientation));
      const auto once = Turned(damaged[d], orientation, kOnePass);
      const auto banded = Turned(damaged[d], orientation, 1);
      ASSERT_NE(once, nullptr);
      ASSERT_NE(banded, nullptr);
      EXPECT_EQ(*banded, *once);
      EXPECT_NE(*once, *Turned(jpeg, orientation, kOnePass));  // the damage shows
    }
  }
  // The first component's scan again before the end.
  std::string again = jpeg.substr(0, segments.back().first);
  for (const auto& [start, end] : segments)
    if (static_cast<unsigned char>(jpeg[start + 1]) == 0xDA) {
      again += jpeg.substr(start, end - start);
      break;
    }
  again += "\xFF\xD9";
  for (const std::uint64_t band : {kOnePass, std::uint64_t{1}}) EXPECT_EQ(Turned(again, 6, band), nullptr);
}

}  // namespace
