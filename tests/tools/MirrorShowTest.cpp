// The show as the launcher steers it, through the real mirror on loopback: each control changes
// which picture the next request gets and what the mirror reports; a file that fails is named once
// and the show goes on; a folder changing under the show gets no error; and the mirror ends at
// once when told to or when its parent is gone, even in the middle of a long decode.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vips/vips.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/Mirror.h"
#include "tests/support/Scratch.h"
#include "tests/tools/HostileFiles.h"
#include "tests/tools/HostilePictures.h"
#include "tests/tools/ShowFixtures.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using show_fixtures::Fetch;
using show_fixtures::NumberedJpeg;
using show_fixtures::NumberOf;
using show_fixtures::WriteAll;

class Show : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(VIPS_INIT("mirror-show-test"), 0); }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(m_folder, ec);
  }
  // 1.jpg .. n.jpg, picture k carrying k.
  std::string Numbered(int n, const std::string& sub = "pictures") {
    for (int k = 1; k <= n; ++k) WriteAll(m_folder / sub / (std::to_string(k) + ".jpg"), NumberedJpeg(k));
    return (m_folder / sub).string();
  }
  fs::path m_folder = lumastra_test::MakeScratchFolder("mirror-show");
};

// The numbers the next n requests get (0 for an answer that is no numbered picture or no 200).
std::vector<int> Requests(const PictureMirror& mirror, int n) {
  std::vector<int> got;
  for (int i = 0; i < n; ++i) {
    const auto answer = Fetch(1, mirror);
    got.push_back(answer.status == 200 ? NumberOf(answer.body) : 0);
  }
  return got;
}

// A command reaches the mirror through a pipe and a thread of its own: a moment for it to be read.
void Command(PictureMirror& mirror, const std::string& line) {
  ASSERT_TRUE(mirror.Send(line));
  std::this_thread::sleep_for(200ms);
}

// The events of a kind, up to count of them (or what came before the deadline).
std::vector<std::string> Events(PictureMirror& mirror, const std::string& kind, std::size_t count) {
  std::vector<std::string> found;
  while (found.size() < count) {
    const auto line = mirror.ReadLine(10s);
    if (!line) break;
    if (line->rfind(kind + "\t", 0) == 0) found.push_back(line->substr(kind.size() + 1));
  }
  return found;
}

TEST_F(Show, EachCommandChangesWhatTheNextRequestGetsAndEachChangeIsReported) {
  const std::string folder = Numbered(6);
  PictureMirror mirror({.dir = folder, .arguments = {"--control"}});
  EXPECT_EQ(Requests(mirror, 2), (std::vector<int>{1, 2}));
  Command(mirror, "pause");
  EXPECT_EQ(Requests(mirror, 2), (std::vector<int>{2, 2}));
  Command(mirror, "play");
  EXPECT_EQ(Requests(mirror, 1), (std::vector<int>{3}));
  Command(mirror, "previous");
  EXPECT_EQ(Requests(mirror, 1), (std::vector<int>{2}));
  Command(mirror, "previous");
  EXPECT_EQ(Requests(mirror, 1), (std::vector<int>{1}));
  Command(mirror, "previous");  // nothing before the first: the show goes on from there
  Command(mirror, "next");
  EXPECT_EQ(Requests(mirror, 3), (std::vector<int>{2, 3, 4}));
  Command(mirror, "pause");
  Command(mirror, "next");  // next acts while paused, and the show stays paused
  Command(mirror, "no such command");
  EXPECT_EQ(Requests(mirror, 2), (std::vector<int>{5, 5}));
  Command(mirror, "play");
  EXPECT_EQ(Requests(mirror, 2), (std::vector<int>{6, 1}));
  // Each picture is reported once it is on the screen, that is when the next request comes, and
  // once per change.
  std::vector<std::string> expected;
  for (const int k : {1, 2, 3, 2, 1, 2, 3, 4, 5, 6})
    expected.push_back(folder + "/" + std::to_string(k) + ".jpg");
  EXPECT_EQ(Events(mirror, "showing", expected.size()), expected);
}

TEST_F(Show, ADelayHoldsThePictureUntilItIsDueAndNextCutsItShort) {
  PictureMirror mirror({.dir = Numbered(4), .arguments = {"--control", "--delay", "30"}});
  EXPECT_EQ(Requests(mirror, 3), (std::vector<int>{1, 1, 1}));
  Command(mirror, "next");
  EXPECT_EQ(Requests(mirror, 2), (std::vector<int>{2, 2}));
  Command(mirror, "delay 0.2");
  std::this_thread::sleep_for(400ms);
  const std::vector<int> due = Requests(mirror, 1);
  EXPECT_EQ(due, (std::vector<int>{3}));
}

TEST_F(Show, ShuffleGivesEveryPictureOnceAPassInAnotherOrder) {
  constexpr int kPictures = 8, kPasses = 4;
  PictureMirror mirror({.dir = Numbered(kPictures), .arguments = {"--shuffle"}});
  const std::vector<int> all = Requests(mirror, kPictures * kPasses);
  std::vector<int> natural(kPictures);
  for (int k = 0; k < kPictures; ++k) natural[static_cast<std::size_t>(k)] = k + 1;
  int inNaturalOrder = 0;
  for (int pass = 0; pass < kPasses; ++pass) {
    std::vector<int> order(all.begin() + pass * kPictures, all.begin() + (pass + 1) * kPictures);
    inNaturalOrder += order == natural;
    if (pass > 0) {
      EXPECT_NE(order.front(), all[static_cast<std::size_t>(pass * kPictures - 1)])
          << "a pass began with the last one";
    }
    std::sort(order.begin(), order.end());
    EXPECT_EQ(order, natural) << "pass " << pass;
  }
  EXPECT_LT(inNaturalOrder, kPasses);  // each in natural order: one chance in 40320 a pass
}

TEST_F(Show, TheShowBeginsAtTheFileAskedForOrAfterIt) {
  const std::string folder = Numbered(5);
  const struct {
    const char* option;
    const char* file;
    std::vector<int> expected;
  } cases[] = {
      {"--start-at", "3.jpg", {3, 4, 5, 1, 2, 3}},
      {"--start-after", "3.jpg", {4, 5, 1, 2}},
      {"--start-after", "5.jpg", {1, 2}},
      {"--start-at", "missing.jpg", {1, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.option) + " " + c.file);
    PictureMirror mirror({.dir = folder, .arguments = {c.option, folder + "/" + c.file}});
    EXPECT_EQ(Requests(mirror, static_cast<int>(c.expected.size())), c.expected);
  }
  // Shuffled, the file asked for still comes first, and the pass holds every picture once.
  PictureMirror shuffled({.dir = folder, .arguments = {"--shuffle", "--start-at", folder + "/./4.jpg"}});
  std::vector<int> pass = Requests(shuffled, 5);
  EXPECT_EQ(pass.front(), 4);
  std::sort(pass.begin(), pass.end());
  EXPECT_EQ(pass, (std::vector<int>{1, 2, 3, 4, 5}));
}

TEST_F(Show, AListOnADescriptorFollowsTheRootsOfTheCommandLine) {
  const std::string first = Numbered(1, "first");
  WriteAll(m_folder / "listed" / "a.jpg", NumberedJpeg(2));
  WriteAll(m_folder / "listed" / "b.jpg", NumberedJpeg(3));
  WriteAll(m_folder / "single" / "c.jpg", NumberedJpeg(4));
  const std::string list = (m_folder / "listed").string() + '\0' + (m_folder / "single" / "c.jpg").string() +
                           '\0' + (m_folder / "gone").string() + '\0';
  PictureMirror mirror({.dir = first, .arguments = {"--control"}, .list = list});
  EXPECT_EQ(Requests(mirror, 5), (std::vector<int>{1, 2, 3, 4, 1}));
  const auto failed = Events(mirror, "failed", 1);
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].substr(0, failed[0].find('\t')), (m_folder / "gone").string());
}

// A file with a picture's signature that no decoder can read.
std::string Broken(int k) { return "\xFF\xD8\xFF\xE0 broken " + std::to_string(k); }

TEST_F(Show, EveryFileThatFailsIsNamedOnceAndWhenAllHaveFailedNothingIsSaid) {
  for (int k = 1; k <= 6; ++k) WriteAll(m_folder / "bad" / ("b" + std::to_string(k) + ".jpg"), Broken(k));
  WriteAll(m_folder / "bad" / "t.png", "\x89PNG\r\n\x1A\n but no picture");
  {
    PictureMirror mirror({.dir = (m_folder / "bad").string(), .arguments = {"--control"}});
    std::set<std::string> failed;
    std::optional<std::string> nothing;
    while (!nothing) {
      const auto line = mirror.ReadLine(20s);
      ASSERT_TRUE(line) << "no nothing event";
      if (line->rfind("failed\t", 0) == 0) {
        EXPECT_TRUE(failed.insert(line->substr(7, line->find('\t', 7) - 7)).second) << *line;
      }
      if (line->rfind("nothing\t", 0) == 0) nothing = line->substr(8);
    }
    EXPECT_EQ(failed.size(), 7u);
    const std::string bad = (m_folder / "bad").string() + "/";
    EXPECT_EQ(*nothing,
              bad + "b1.jpg\t" + bad + "b2.jpg\t" + bad + "b3.jpg\t" + bad + "b4.jpg\t" + bad + "b5.jpg");
    EXPECT_EQ(Fetch(1, mirror).status, 500);  // no picture to give, and no wait for one
    // Nothing is named twice, however many passes go by.
    const auto more = mirror.ReadLine(1500ms);
    EXPECT_FALSE(more) << *more;
  }
  // Without the launcher's controls the mirror ends, as the show does.
  PictureMirror alone({.dir = (m_folder / "bad").string()});
  EXPECT_EQ(alone.WaitForEnd(20s), std::optional<int>(2));
}

TEST_F(Show, AFileThatFailedIsTriedAgainWhenItChanges) {
  WriteAll(m_folder / "p" / "1.jpg", NumberedJpeg(1));
  WriteAll(m_folder / "p" / "2.jpg", Broken(2));
  WriteAll(m_folder / "p" / "3.jpg", NumberedJpeg(3));
  PictureMirror mirror({.dir = (m_folder / "p").string()});
  EXPECT_EQ(Requests(mirror, 3), (std::vector<int>{1, 3, 1}));
  WriteAll(m_folder / "p" / "2.jpg", NumberedJpeg(2));
  EXPECT_EQ(Requests(mirror, 4), (std::vector<int>{3, 1, 2, 3}));
}

TEST_F(Show, AFolderChangingUnderTheShowAlwaysGetsAPicture) {
  const fs::path f = m_folder / "changing";
  WriteAll(f / "steady.jpg", NumberedJpeg(1));
  WriteAll(m_folder / "elsewhere.jpg", NumberedJpeg(2));
  PictureMirror mirror({.dir = f.string()});
  int errors = 0, served = 0;
  {
    const hostile_files::SwappedName swapped(f / "swapped.jpg", NumberedJpeg(3), m_folder / "elsewhere.jpg");
    for (int i = 0; i < 300; ++i) {
      const auto got = Fetch(1, mirror);
      errors += got.status != 200;
      served += show_fixtures::NumberOf(got.body) != 0;
    }
  }
  EXPECT_EQ(errors, 0);
  EXPECT_EQ(served, 300);
}

TEST_F(Show, ASlowPictureHoldsNoRequest) {
  WriteAll(m_folder / "p" / "1-slow.png", hostile::ZeroPng(16000, 16000, 4));  // seconds of decoding
  WriteAll(m_folder / "p" / "2.jpg", NumberedJpeg(2));
  WriteAll(m_folder / "p" / "3.jpg", NumberedJpeg(3));
  PictureMirror mirror({.dir = (m_folder / "p").string()});
  // While the first file is being decoded, the pictures after it answer.
  EXPECT_EQ(Requests(mirror, 2), (std::vector<int>{2, 3}));
}

// How the mirror is told to end, while it decodes a picture that takes seconds.
enum class End { Signal, InputClosed, ParentKilled };

TEST_F(Show, TheMirrorEndsWithinASecondWhateverItIsDecoding) {
  WriteAll(m_folder / "slow" / "zeros.png", hostile::ZeroPng(16000, 16000, 4));
  const std::string folder = (m_folder / "slow").string();
  for (const End end : {End::Signal, End::InputClosed}) {
    SCOPED_TRACE(static_cast<int>(end));
    PictureMirror mirror({.dir = folder, .arguments = {"--control"}});
    std::this_thread::sleep_for(500ms);  // well into the decode
    const auto start = std::chrono::steady_clock::now();
    if (end == End::Signal) {
      ASSERT_EQ(::kill(mirror.Pid(), SIGTERM), 0);
    } else {
      mirror.CloseInput();
    }
    const auto code = mirror.WaitForEnd(10s);
    ASSERT_TRUE(code.has_value()) << "still running after 10 s";
    EXPECT_EQ(*code, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);  // a second, and room for a busy machine
  }
}

TEST_F(Show, TheMirrorEndsWithinASecondOfItsParentsDeathDuringADecode) {
  WriteAll(m_folder / "slow" / "zeros.png", hostile::ZeroPng(16000, 16000, 4));
  const std::string folder = (m_folder / "slow").string();
  // The mirror's parent is a child of this test; this test adopts the mirror when its parent dies.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  int input[2], report[2];
  ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);  // its input stays open here: only the parent's death can end it
  ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
  std::vector<std::string> args = {PICTURE_MIRROR_PATH, "--dir", folder};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  const pid_t parent = ::fork();
  ASSERT_GE(parent, 0);
  if (parent == 0) {
    pid_t mirror = -1;
    if (::posix_spawn(&mirror, PICTURE_MIRROR_PATH, &actions, nullptr, argv.data(), environ) != 0) ::_exit(1);
    (void)!::write(report[1], &mirror, sizeof mirror);
    for (;;) ::pause();
  }
  posix_spawn_file_actions_destroy(&actions);
  ::close(input[0]);
  ::close(report[1]);
  pid_t mirror = -1;
  const bool reported = ::read(report[0], &mirror, sizeof mirror) == static_cast<ssize_t>(sizeof mirror);
  ::close(report[0]);
  std::this_thread::sleep_for(700ms);  // started, and well into the decode
  ::kill(parent, SIGKILL);
  ::waitpid(parent, nullptr, 0);
  const auto start = std::chrono::steady_clock::now();
  bool ended = false;
  while (reported && !ended && std::chrono::steady_clock::now() - start < 10s) {
    ended = ::waitpid(mirror, nullptr, WNOHANG) == mirror;
    if (!ended) std::this_thread::sleep_for(5ms);
  }
  const auto took = std::chrono::steady_clock::now() - start;
  if (reported && !ended) {
    ::kill(mirror, SIGKILL);
    ::waitpid(mirror, nullptr, 0);
  }
  ::close(input[1]);
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);
  ASSERT_TRUE(reported);
  EXPECT_TRUE(ended) << "still running 10 s after its parent died";
  EXPECT_LT(took, 2s);
}

}  // namespace
