// The mirror's converters, one process a picture, through the real mirror while it decodes a
// picture that takes seconds: a converter that crashes fails its file alone, named as it ended,
// and the show goes on; one no longer wanted, or whose mirror ends, is killed and reaped at once.

#include <gtest/gtest.h>
#include <signal.h>
#include <vips/vips.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/Mirror.h"
#include "tests/support/Scratch.h"
#include "tests/tools/ConverterProcesses.h"
#include "tests/tools/HostilePictures.h"
#include "tests/tools/ShowFixtures.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using converter_processes::CpuSeconds;
using converter_processes::FirstConverter;
using converter_processes::Gone;
using show_fixtures::Fetch;
using show_fixtures::NumberedJpeg;
using show_fixtures::NumberOf;
using show_fixtures::WriteAll;

// How the converter of the slow picture is ended.
enum class End { Crash, NoLongerWanted, MirrorEnds };

struct Case {
  const char* name;
  End end;
};

class ConverterProcess : public ::testing::TestWithParam<Case> {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(VIPS_INIT("converter-process-test"), 0); }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(m_folder, ec);
  }
  fs::path m_folder = lumastra_test::MakeScratchFolder("converter-process");
};

// Its processor time while it lasts, until it is gone (reaped), within the deadline.
double CpuUntilGone(pid_t pid, std::chrono::seconds deadline) {
  double cpu = 0;
  for (const auto end = std::chrono::steady_clock::now() + deadline;
       !Gone(pid) && std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(5ms))
    cpu = std::max(cpu, CpuSeconds(pid));
  return Gone(pid) ? cpu : -1;
}

TEST_P(ConverterProcess, ItsEndLeavesNoProcessAndTheShowGoesOn) {
  const Case& c = GetParam();
  // About four seconds of processor time before its converter gives it up by its own budget.
  const fs::path slow = m_folder / "1-slow.png";
  WriteAll(slow, hostile::ZeroPng(16000, 16000, 4));
  WriteAll(m_folder / "2.jpg", NumberedJpeg(2));
  WriteAll(m_folder / "3.jpg", NumberedJpeg(3));
  PictureMirror mirror({.dir = m_folder.string(), .arguments = {"--control"}});
  // The first picture's converter, alone at first: one picture is prepared at a time.
  const pid_t converter = FirstConverter(mirror.Pid());
  ASSERT_GT(converter, 0) << "no converter started";

  std::vector<int> shown;
  auto request = [&](int n) {
    for (int i = 0; i < n; ++i) {
      const auto answer = Fetch(1, mirror);
      shown.push_back(answer.status == 200 ? NumberOf(answer.body) : 0);
    }
  };
  switch (c.end) {
    case End::Crash: {
      // A crash the sanitizers' builds leave as it is (AddressSanitizer turns a SIGSEGV into its
      // own report and, as the tests run it, an abort).
      ASSERT_EQ(::kill(converter, SIGILL), 0);
      EXPECT_GE(CpuUntilGone(converter, 10s), 0) << "not reaped";
      // Named as it ended, once, and never served.
      bool named = false;
      while (const auto line = mirror.ReadLine(10s)) {
        if (line->rfind("failed\t", 0) != 0) continue;
        EXPECT_NE(line->find("1-slow.png\tthe converter ended: signal 4 (SIGILL)"), std::string::npos)
            << *line;
        named = true;
        break;
      }
      EXPECT_TRUE(named);
      request(3);
      EXPECT_EQ(shown, (std::vector<int>{2, 3, 2}));
      break;
    }
    case End::NoLongerWanted: {
      // Gone from the folder: the next pass, after the two other pictures, no longer wants it.
      fs::remove(slow);
      request(2);
      const double cpu = CpuUntilGone(converter, 10s);
      ASSERT_GE(cpu, 0) << "not reaped";
      EXPECT_LT(cpu, 3.5) << "ended by its own budget, not killed";
      request(2);
      EXPECT_EQ(shown, (std::vector<int>{2, 3, 2, 3}));
      break;
    }
    case End::MirrorEnds: {
      std::this_thread::sleep_for(300ms);  // well into the decode
      ASSERT_EQ(::kill(mirror.Pid(), SIGTERM), 0);
      ASSERT_TRUE(mirror.WaitForEnd(10s).has_value());
      const double cpu = CpuUntilGone(converter, 10s);
      ASSERT_GE(cpu, 0) << "still running after its mirror ended";
      EXPECT_LT(cpu, 3.5) << "ended by its own budget, not with its mirror";
      break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Ends, ConverterProcess,
                         ::testing::Values(Case{"crashed", End::Crash},
                                           Case{"no_longer_wanted", End::NoLongerWanted},
                                           Case{"mirror_ends", End::MirrorEnds}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
