// CFile gathers small writes; what a caller reads back, or finds on disk after Close or the
// destructor, is exactly what it wrote, and a failing disk still fails the write's owner.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/afx/File.h"
#include "tests/support/Scratch.h"

namespace {

// Writes through CFile in various piece sizes and compares the result with the bytes on disk, read
// back by a separate stream. Each test gets a scratch folder and one path in it, both removed
// afterwards. Bytes may still be gathered in the CFile until Close, a seek or the destructor, so
// the tests look at the disk once the file is closed, destroyed or aborted.
class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = lumastra_test::MakeScratchFolder("lumastra-file-test");
    m_path = m_dir + "/file.bin";
  }
  void TearDown() override {
    ::unlink(m_path.c_str());
    ::rmdir(m_dir.c_str());
  }
  std::string OnDisk() const {
    // Opened anew at each call, so it sees what reached the disk and not what a CFile still holds.
    // A file that cannot be opened reads as empty.
    std::ifstream in(m_path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static std::string Pattern(std::size_t size) {
    std::string bytes(size, '\0');
    // The first term repeats every 256 bytes; the second shifts it every 977, so misplaced pieces
    // show. Byte 0 is 0, but byte 1024 is 0 + 1024 / 977 = 1.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 977) & 0xff);
    return bytes;
  }

  std::string m_dir;
  std::string m_path;
};

constexpr UINT kCreate = CFile::modeCreate | CFile::modeWrite | CFile::shareDenyNone | CFile::typeBinary;

struct WriteCase {
  const char* name;
  std::size_t total;
  std::size_t piece;
};

class FileWrites : public FileTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(FileWrites, WhatIsWrittenInPiecesIsOnDiskAfterClose) {
  const std::string bytes = Pattern(GetParam().total);
  CFile file;
  ASSERT_TRUE(file.Open(m_path.c_str(), kCreate));
  for (std::size_t at = 0; at < bytes.size(); at += GetParam().piece) {
    // The last piece may be shorter: 716803 bytes in pieces of 1000 end with one of 803.
    const std::size_t n = std::min(GetParam().piece, bytes.size() - at);
    file.Write(bytes.data() + at, static_cast<UINT>(n));
  }
  // Asked before Close, so the length must count bytes not yet on disk.
  EXPECT_EQ(file.GetLength(), static_cast<std::int64_t>(bytes.size()));
  file.Close();
  EXPECT_EQ(OnDisk(), bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, FileWrites,
    ::testing::Values(WriteCase{"one_byte", 1, 1}, WriteCase{"kilobytes", 3 * 1024 * 1024 + 17, 1024},
                      WriteCase{"odd_pieces", 700 * 1024 + 3, 1000},
                      WriteCase{"pieces_larger_than_the_gathering", 2 * 1024 * 1024 + 5, 300 * 1024}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FileTest, SeekAndReadSeeWhatWasWrittenBefore) {
  CFile file;
  ASSERT_TRUE(file.Open(m_path.c_str(), CFile::modeCreate | CFile::modeReadWrite | CFile::typeBinary));
  file.Write("abcdef", 6);
  EXPECT_EQ(file.Seek(2, CFile::begin), 2);
  char got[4] = {};
  EXPECT_EQ(file.Read(got, 3), 3u);
  EXPECT_EQ(std::string(got, 3), "cde");
  // The read left the position at 2 + 3 = 5, so "X" replaces the "f" and "Y" makes the file one
  // byte longer.
  file.Write("XY", 2);
  file.Close();
  EXPECT_EQ(OnDisk(), "abcdeXY");
}

TEST_F(FileTest, TheDestructorWritesWhatWasGathered) {
  {
    CFile file;
    ASSERT_TRUE(file.Open(m_path.c_str(), kCreate));
    file.Write("kept", 4);
  }
  EXPECT_EQ(OnDisk(), "kept");
}

TEST_F(FileTest, AbortDropsWhatWasGathered) {
  CFile file;
  ASSERT_TRUE(file.Open(m_path.c_str(), kCreate));
  file.Write("dropped", 7);
  file.Abort();
  // Opening had already created the file, so it is there but empty.
  EXPECT_EQ(OnDisk(), "");
}

// A full disk fails the small writes by Close at the latest, and the file is closed either way.
TEST_F(FileTest, AFullDiskFailsByCloseAtTheLatest) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full here";
  CFile file;
  ASSERT_TRUE(file.Open("/dev/full", CFile::modeWrite | CFile::shareDenyNone));
  const std::vector<char> piece(1024, 'x');
  bool failed = false;
  try {
    // Four kilobytes may all be gathered without an error, which then comes from Close; the try
    // therefore covers both.
    for (int i = 0; i < 4; ++i) file.Write(piece.data(), static_cast<UINT>(piece.size()));
    file.Close();
  } catch (const CFileException& e) {
    failed = true;
    EXPECT_EQ(e.m_cause, CFileException::diskFull);
  }
  EXPECT_TRUE(failed);
  EXPECT_FALSE(file.IsOpen());
}

}  // namespace
