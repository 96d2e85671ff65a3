// The bound on a JPEG decode's work, for every coding the library decodes: the same small picture,
// Huffman- and arithmetic-coded, against a bound scaled down to it. Arithmetic decoding makes a
// chain of decisions for every coefficient, so its scans count more than Huffman's, and a file
// cannot escape the bound by its coding.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>

#include "platform/imaging/Dib.h"
#include "platform/imaging/JpegFile.h"
#include "platform/testing/JpegWorkSeam.h"
#include "tests/support/TestPictures.h"

namespace fs = std::filesystem;
using platform::JpegResult;

namespace {

constexpr int kSide = 64;  // 8 x 8 blocks of one grey component
constexpr std::uint64_t kBlocks = (kSide / 8) * (kSide / 8);

// Noise at full quality: every coefficient of every block has something to decode.
unsigned char Noise(int x, int y, int) {
  std::uint32_t v = static_cast<std::uint32_t>(x) * 73856093u ^ static_cast<std::uint32_t>(y) * 19349663u;
  v ^= v << 13, v ^= v >> 17, v ^= v << 5;
  return static_cast<unsigned char>(v);
}

class JpegWork : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = fs::temp_directory_path() / ("lumastra-jpeg-work-" + std::to_string(::getpid()));
    fs::create_directories(m_dir);
    ASSERT_TRUE(WriteCodedJpeg(Path("huffman"), kSide, kSide, 1, 100, false, false, Noise));
    ASSERT_TRUE(WriteCodedJpeg(Path("arithmetic"), kSide, kSide, 1, 100, true, false, Noise));
    ASSERT_TRUE(WriteCodedJpeg(Path("arithmetic-progressive"), kSide, kSide, 1, 100, true, true, Noise));
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(m_dir, ignored);
  }
  std::string Path(const std::string& name) const { return (m_dir / (name + ".jpg")).string(); }
  JpegResult Load(const std::string& name) {
    CDib picture;
    return platform::ReadJPEGFile(Path(name).c_str(), picture);
  }
  fs::path m_dir;
};

// One sequential scan: every block, 64 coefficients each, plus the cost of visiting the block.
constexpr std::uint64_t kHuffmanWork = kBlocks * (64 + platform::kJpegBlockOverhead);

// What one scan of an arithmetic-coded picture counts: its band's coefficients in every block, each
// by the decisions it takes (a first scan's, two for each bit left above its shift and three more;
// a refinement's, the refinement's few), and the visit of each block.
struct Scan {
  int ss, se, ah, al;
};
constexpr std::uint64_t ArithmeticWork(std::initializer_list<Scan> scans) {
  std::uint64_t work = 0;
  for (const Scan& s : scans) {
    const std::uint64_t decisions = s.ah > 0 ? platform::kJpegArithmeticRefinementDecisions
                                             : 2 * std::uint64_t(platform::kJpegArithmeticTopBits - s.al) + 3;
    work += kBlocks * (std::uint64_t(s.se - s.ss + 1) * decisions * platform::kJpegArithmeticDecisionCost +
                       platform::kJpegBlockOverhead);
  }
  return work;
}
// A sequential arithmetic scan: 25 decisions a coefficient.
constexpr std::uint64_t kArithmeticWork = ArithmeticWork({{0, 63, 0, 0}});
// libjpeg's own progression for one component: the DC and two AC bands at their first shifts, then
// three refinements, which take few decisions a coefficient but still cost some.
constexpr std::uint64_t kArithmeticProgressiveWork =
    ArithmeticWork({{0, 0, 0, 1}, {1, 5, 0, 2}, {6, 63, 0, 2}, {1, 63, 2, 1}, {0, 0, 1, 0}, {1, 63, 1, 0}});

TEST_F(JpegWork, UnderTheRealBoundEveryCodingDecodesToTheSamePicture) {
  CDib huffman, arithmetic, progressive;
  ASSERT_EQ(platform::ReadJPEGFile(Path("huffman").c_str(), huffman), JpegResult::ok);
  ASSERT_EQ(platform::ReadJPEGFile(Path("arithmetic").c_str(), arithmetic), JpegResult::ok);
  ASSERT_EQ(platform::ReadJPEGFile(Path("arithmetic-progressive").c_str(), progressive), JpegResult::ok);
  // The same coefficients, only coded differently: the same pixels.
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      ASSERT_EQ(arithmetic.GetPixel(x, y), huffman.GetPixel(x, y)) << x << "," << y;
      ASSERT_EQ(progressive.GetPixel(x, y), huffman.GetPixel(x, y)) << x << "," << y;
    }
  }
}

TEST_F(JpegWork, ABoundThatAdmitsTheHuffmanCodingRefusesTheArithmeticOne) {
  platform::testing::ScopedJpegDecodeWork bound(kHuffmanWork);
  EXPECT_EQ(Load("huffman"), JpegResult::ok);
  EXPECT_EQ(Load("arithmetic"), JpegResult::failed);
  EXPECT_EQ(Load("arithmetic-progressive"), JpegResult::failed);
}

// Each coding's work, counted scan by scan, is exactly where the bound falls: a bound of that work
// admits the picture, one unit less refuses it.
TEST_F(JpegWork, TheBoundFallsExactlyAtEachCodingsWork) {
  struct Case {
    const char* name;
    std::uint64_t work;
  };
  for (const Case& c : {Case{"huffman", kHuffmanWork}, Case{"arithmetic", kArithmeticWork},
                        Case{"arithmetic-progressive", kArithmeticProgressiveWork}}) {
    SCOPED_TRACE(c.name);
    {
      platform::testing::ScopedJpegDecodeWork bound(c.work);
      EXPECT_EQ(Load(c.name), JpegResult::ok);
    }
    platform::testing::ScopedJpegDecodeWork bound(c.work - 1);
    EXPECT_EQ(Load(c.name), JpegResult::failed);
  }
}

}  // namespace
