// The launcher's parts that need no show: its command line, the mirror's events as it reads them,
// the state it keeps for --resume, the program's files as it finds them.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/Scratch.h"
#include "tools/lumastra-show/MirrorChannel.h"
#include "tools/lumastra-show/Mpris.h"
#include "tools/lumastra-show/Options.h"
#include "tools/lumastra-show/ProgramFiles.h"
#include "tools/lumastra-show/ResumeState.h"
#include "tools/picture-mirror/ShowProtocol.h"

namespace {

namespace fs = std::filesystem;
using show::MirrorEvent;

show::ParsedOptions Parse(std::vector<std::string> args) {
  args.insert(args.begin(), "lumastra-show");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return show::ParseOptions(static_cast<int>(args.size()), argv.data());
}

TEST(LauncherOptions, TakesEachOptionAndThePathsInOrder) {
  const show::ParsedOptions parsed =
      Parse({"--delay", "2.5", "a", "--shuffle", "-", "--null", "--start-at=a/x.jpg", "--", "-b"});
  ASSERT_TRUE(parsed.options);
  const show::Options& o = *parsed.options;
  EXPECT_EQ(o.delay, "2.5");
  EXPECT_TRUE(o.shuffle);
  EXPECT_TRUE(o.null);
  EXPECT_TRUE(o.listOnStdin);
  EXPECT_EQ(o.startAt, "a/x.jpg");
  EXPECT_FALSE(o.resume);
  EXPECT_EQ(o.paths, (std::vector<std::string>{"a", "-", "-b"}));
}

struct WrongCase {
  const char* name;
  std::vector<std::string> args;
};

class LauncherWrongOptions : public ::testing::TestWithParam<WrongCase> {};

TEST_P(LauncherWrongOptions, EndWithExitCode2) {
  testing::internal::CaptureStderr();
  const show::ParsedOptions parsed = Parse(GetParam().args);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(parsed.options);
  EXPECT_EQ(parsed.exit, 2);
  EXPECT_EQ(err.rfind("lumastra-show: ", 0), 0u) << err;
}

INSTANTIATE_TEST_SUITE_P(Cases, LauncherWrongOptions,
                         ::testing::Values(WrongCase{"unknown", {"--fast"}},
                                           WrongCase{"delay_zero", {"--delay", "0"}},
                                           WrongCase{"delay_negative", {"--delay", "-1"}},
                                           WrongCase{"delay_word", {"--delay", "soon"}},
                                           WrongCase{"delay_nan", {"--delay", "nan"}},
                                           WrongCase{"delay_over_a_day", {"--delay", "86401"}},
                                           WrongCase{"delay_missing", {"--delay"}},
                                           WrongCase{"start_at_and_resume", {"--start-at", "x", "--resume"}},
                                           WrongCase{"null_without_list", {"--null", "x"}}),
                         [](const auto& info) { return std::string(info.param.name); });

struct EventCase {
  const char* name;
  std::string line;
  MirrorEvent::Kind kind;
  std::vector<std::string> fields;
};

class MirrorEvents : public ::testing::TestWithParam<EventCase> {};

TEST_P(MirrorEvents, ReadAsTheMirrorWritesThem) {
  const MirrorEvent event = show::ParseEvent(GetParam().line);
  EXPECT_EQ(event.kind, GetParam().kind);
  EXPECT_EQ(event.fields, GetParam().fields);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, MirrorEvents,
    ::testing::Values(
        EventCase{"showing", "showing\t/p/a b.jpg", MirrorEvent::Kind::Showing, {"/p/a b.jpg"}},
        EventCase{"showing_encoded",
                  "showing\t/p/100%25%09tab%0Aline%0d.jpg",
                  MirrorEvent::Kind::Showing,
                  {"/p/100%\ttab\nline\r.jpg"}},
        EventCase{"lone_percent_stays", "showing\t/p/5%.jpg%4", MirrorEvent::Kind::Showing, {"/p/5%.jpg%4"}},
        EventCase{"failed",
                  "failed\t/p/x%25.jpg\tnot a picture (50%25)%09",
                  MirrorEvent::Kind::Failed,
                  {"/p/x%.jpg", "not a picture (50%)\t"}},
        EventCase{"kinds", "kinds\tJPEG=3\tPNG=1", MirrorEvent::Kind::Kinds, {"JPEG=3", "PNG=1"}},
        EventCase{"nothing",
                  "nothing\t/p/a.jpg\t/p/b%09.jpg",
                  MirrorEvent::Kind::Nothing,
                  {"/p/a.jpg", "/p/b\t.jpg"}},
        EventCase{"showing_without_path", "showing", MirrorEvent::Kind::Unknown, {}},
        EventCase{"failed_without_reason", "failed\t/p/a.jpg", MirrorEvent::Kind::Unknown, {}},
        EventCase{"unknown", "hello\tworld", MirrorEvent::Kind::Unknown, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MirrorEventLines, ComeWholeWhateverTheReadsAndAnOverlongOneIsDropped) {
  show::LineReader reader;
  std::string line;
  reader.Add("show", 4);
  EXPECT_FALSE(reader.Next(line));
  reader.Add("ing\t/a\nkin", 10);
  ASSERT_TRUE(reader.Next(line));
  EXPECT_EQ(line, "showing\t/a");
  EXPECT_FALSE(reader.Next(line));
  const std::string huge(200'000, 'x');
  reader.Add(huge.data(), huge.size());
  EXPECT_FALSE(reader.Next(line));
  reader.Add("\nshowing\t/b\n", 12);
  ASSERT_TRUE(reader.Next(line));
  EXPECT_EQ(line, "showing\t/b");  // the overlong line went whole, its start included
  EXPECT_FALSE(reader.Next(line));
}

TEST(LauncherPercent, WhatTheMirrorEncodesComesBackTheSame) {
  std::string bytes = "/a%b\tc\nd\re\x01 f\xC3\xBC";
  bytes += '\0';
  const std::string encoded = mirror::EncodeField(bytes);
  EXPECT_EQ(encoded.find_first_of(std::string("\t\n\r\x01\0", 5)), std::string::npos) << encoded;
  EXPECT_EQ(mirror::DecodeField(encoded), bytes);
}

TEST(LauncherMetadata, FileUrlsAndTrackIdsAreWhatTheBusAndDesktopsTake) {
  EXPECT_EQ(show::FileUrl("/home/ann/a b/ü%#?.jpg"), "file:///home/ann/a%20b/%C3%BC%25%23%3F.jpg");
  const std::string id = show::TrackId("/home/ann/a b.jpg");
  EXPECT_EQ(id.rfind("/org/example/Lumastra/Picture/p", 0), 0u);
  EXPECT_EQ(id.find_first_not_of("/abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_"),
            std::string::npos);
  EXPECT_EQ(id, show::TrackId("/home/ann/a b.jpg"));
  EXPECT_NE(id, show::TrackId("/home/ann/a c.jpg"));
  EXPECT_EQ(show::ValidUtf8("f\xC3\xBC\xFFr\xE2\x82"), "f\xC3\xBC\xEF\xBF\xBDr\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(show::ValidUtf8(std::string("a\0b", 3)),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(show::ValidUtf8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // a lone surrogate
}

class LauncherFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    m_scratch = lumastra_test::MakeScratchFolder("lumastra-launcher-parts");
    for (const char* v : {"HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"}) {
      const char* value = std::getenv(v);
      m_saved.emplace_back(v, value ? std::optional<std::string>(value) : std::nullopt);
    }
    ::setenv("HOME", m_scratch.c_str(), 1);
    ::unsetenv("XDG_STATE_HOME");
    ::setenv("XDG_CACHE_HOME", (m_scratch / "cache").c_str(), 1);
  }
  void TearDown() override {
    for (const auto& [name, value] : m_saved)
      value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
    std::error_code ec;
    fs::remove_all(m_scratch, ec);
  }
  fs::path m_scratch;
  std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

TEST_F(LauncherFiles, ResumeStateIsKeptPerSetOfPathsWholeAndPrivate) {
  const show::ResumeState ab({"/p/a", "/p/b"});
  const show::ResumeState ba({"/p/b", "/p/a"});
  EXPECT_EQ(ab.Last(), "");
  ASSERT_TRUE(ab.Record("/p/a/one.jpg"));
  ASSERT_TRUE(ab.Record("/p/a/two\nlines.jpg"));
  EXPECT_EQ(ab.Last(), "/p/a/two\nlines.jpg");
  EXPECT_EQ(show::ResumeState({"/p/a", "/p/b"}).Last(), "/p/a/two\nlines.jpg");
  EXPECT_EQ(ba.Last(), "");  // another order is another show
  EXPECT_NE(ab.File(), ba.File());
  EXPECT_EQ(show::ResumeState({}).File(), "");  // the sample pictures: nothing kept

  // Under ~/.local/state/lumastra by default, 0600, nothing else left beside it.
  EXPECT_EQ(fs::path(ab.File()).parent_path(), m_scratch / ".local/state/lumastra");
  struct stat st {};
  ASSERT_EQ(::stat(ab.File().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat((m_scratch / ".local/state/lumastra").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(
      std::distance(fs::directory_iterator(m_scratch / ".local/state/lumastra"), fs::directory_iterator()),
      1);

  // $XDG_STATE_HOME when absolute; a relative one is no place of the person's.
  ::setenv("XDG_STATE_HOME", (m_scratch / "state").c_str(), 1);
  EXPECT_EQ(fs::path(show::ResumeState({"/p/a"}).File()).parent_path(), m_scratch / "state/lumastra");
  ::setenv("XDG_STATE_HOME", "state", 1);
  EXPECT_EQ(fs::path(show::ResumeState({"/p/a"}).File()).parent_path(), m_scratch / ".local/state/lumastra");
}

TEST_F(LauncherFiles, AResumeStateOfOtherPathsUnderTheSameNameIsNotTaken) {
  const show::ResumeState state({"/p/a"});
  ASSERT_TRUE(state.Record("/p/a/one.jpg"));
  std::ofstream(state.File()) << "/p/other%00\n/p/a/one.jpg\n";
  EXPECT_EQ(state.Last(), "");
}

TEST_F(LauncherFiles, TheHomeFolderFollowsTheProgramsRule) {
  EXPECT_EQ(show::HomeFolder(), m_scratch.string());
  ::setenv("HOME", "relative/home", 1);
  const std::string home = show::HomeFolder();
  EXPECT_EQ(home.front(), '/') << home;  // the password database's, or the root
  EXPECT_EQ(show::CacheHome(), (m_scratch / "cache").string());
  ::setenv("XDG_CACHE_HOME", "cache", 1);
  EXPECT_EQ(show::CacheHome(), (home == "/" ? "" : home) + "/.cache");
}

TEST_F(LauncherFiles, AShowIsRunningWhileLumastraHoldsItsDrive) {
  EXPECT_FALSE(show::ProgramRunning());  // no drive at all
  const fs::path drive = m_scratch / "cache/lumastra/drive_c";
  fs::create_directories(drive);
  const int fd = ::open((drive / "lumastra.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(show::ProgramRunning());  // the lock's file, unlocked
  // lumastra's own lock, from another open file description as another process would hold it.
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  EXPECT_TRUE(show::ProgramRunning());
  ::close(fd);
  EXPECT_FALSE(show::ProgramRunning());
}

}  // namespace
