// The bound on a JPEG decode's work, for every coding the library decodes: the same small picture,
// Huffman- and arithmetic-coded, against a bound scaled down to it. Arithmetic decoding makes a
// chain of decisions for every coefficient, so its scans count more than Huffman's, and a file
// cannot escape the bound by its coding.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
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
// A sequential arithmetic scan: 25 decisions a coefficient, each at the decision's cost.
constexpr std::uint64_t kArithmeticWork =
    kBlocks * (64 * 25 * platform::kJpegArithmeticDecisionCost + platform::kJpegBlockOverhead);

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
  {
    platform::testing::ScopedJpegDecodeWork bound(kHuffmanWork);
    EXPECT_EQ(Load("huffman"), JpegResult::ok);
    EXPECT_EQ(Load("arithmetic"), JpegResult::failed);
    EXPECT_EQ(Load("arithmetic-progressive"), JpegResult::failed);
  }
  {
    platform::testing::ScopedJpegDecodeWork bound(kHuffmanWork - 1);
    EXPECT_EQ(Load("huffman"), JpegResult::failed) << "the bound falls where the count says";
  }
  {
    // Exactly its work passes.
    platform::testing::ScopedJpegDecodeWork bound(kArithmeticWork);
    EXPECT_EQ(Load("arithmetic"), JpegResult::ok);
  }
  {
    platform::testing::ScopedJpegDecodeWork bound(kArithmeticWork - 1);
    EXPECT_EQ(Load("arithmetic"), JpegResult::failed);
  }
}

}  // namespace
