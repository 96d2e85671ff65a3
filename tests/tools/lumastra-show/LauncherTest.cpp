// lumastra-show through its real command on a virtual X screen: it starts the picture mirror, runs
// the real lumastra through it and ends both. The test's own environment has no proxy, so the
// pictures reach the screen only through what the launcher sets up; and no session bus, but the
// private one a test starts for the desktop's controls and notifications.

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fetch/PictureTable.h"
#include "tests/e2e/Desktop.h"
#include "tests/packaging/Command.h"
#include "tests/packaging/ProcessTree.h"
#include "tests/support/Scratch.h"
#include "tests/tools/lumastra-show/PrivateBus.h"
#include "tools/picture-mirror/SamplePicture.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using e2e::kPatience;

using e2e::WaitFor;

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

using packaging::Alive;
using packaging::Children;
using packaging::PortRefuses;

std::size_t Discard(char*, std::size_t size, std::size_t count, void*) { return size * count; }

// The status of one GET of a table address through the given proxy URL.
long StatusThrough(const std::string& proxy) {
  static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  EXPECT_TRUE(initialised);
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, GetPictureAddress(1).str().c_str());
  curl_easy_setopt(curl, CURLOPT_PROXY, proxy.c_str());
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Discard);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
  curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  return status;
}

class Launcher : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    packaging::ClearProxyEnvironment();
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    s_screen = new e2e::VirtualScreen(640, 480);
  }
  static void TearDownTestSuite() {
    delete s_screen;
    s_screen = nullptr;
  }

  void SetUp() override {
    m_scratch = lumastra_test::MakeScratchFolder("lumastra-launcher");
    fs::create_directories(m_scratch / "home");
  }
  void TearDown() override {
    // Ended as a session ends it, so no window of this test is left for the next to see.
    if (m_run) {
      m_run->Signal(SIGTERM);
      m_run->Wait(kPatience);
    }
    m_run.reset();
    m_bus.reset();
    std::error_code ec;
    fs::remove_all(m_scratch, ec);
  }

  // The launcher's environment: a home, cache and config of the test's own; the test's bus when
  // it started one.
  e2e::Environment Env(const e2e::Environment& extra = {}) const {
    e2e::Environment env = s_screen->Env();
    env.insert(env.end(), extra.begin(), extra.end());
    env.emplace_back("HOME", (m_scratch / "home").string());
    env.emplace_back("XDG_CACHE_HOME", (m_scratch / "cache").string());
    env.emplace_back("XDG_CONFIG_HOME", (m_scratch / "config").string());
    env.emplace_back("XDG_RUNTIME_DIR", m_scratch.string());
    if (m_bus) env.emplace_back("DBUS_SESSION_BUS_ADDRESS", m_bus->Address());
    return env;
  }
  // The launcher, run by a shell line ("$0" "$@" is the launcher and args) when one is given.
  std::vector<std::string> Command(const std::vector<std::string>& args,
                                   const std::string& shell = "") const {
    std::vector<std::string> argv;
    if (!shell.empty()) argv = {"/bin/bash", "-c", shell};
    argv.push_back(LUMASTRA_SHOW_PATH);
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  }
  void Start(const std::vector<std::string>& args, const e2e::Environment& extra = {},
             const std::string& shell = "") {
    m_run = std::make_unique<e2e::Process>(Command(args, shell), Env(extra), Output().string());
  }
  // A session bus for the launcher, and the test's own connection to it.
  void StartBus() {
    m_bus = std::make_unique<launcher_test::PrivateBus>((m_scratch / "bus").string());
    ASSERT_FALSE(m_bus->Address().empty());
    m_client = std::make_unique<launcher_test::BusClient>(m_bus->Address());
    ASSERT_TRUE(m_client->Connected());
  }
  // Once the launcher serves the player on the test's bus.
  bool PlayerReady() {
    return WaitFor([&] { return m_client->HasOwner(kPlayerName) || !m_run->Running(); }) &&
           m_client->HasOwner(kPlayerName);
  }
  std::string Player(const char* method) { return m_client->Call(kPlayerName, kPlayerInterface, method); }
  std::string Title() {
    for (const auto& [key, value] : m_client->Metadata(kPlayerName))
      if (key == "xesam:title") return value;
    return {};
  }
  int Shown() const { return e2e::ShownPicture(s_screen->Grab()); }
  pid_t ShowPid() {
    for (pid_t child : Children(m_run->Pid()))
      if (fs::read_symlink("/proc/" + std::to_string(child) + "/exe").filename() == "lumastra") return child;
    return 0;
  }

  static constexpr const char* kPlayerName = "org.mpris.MediaPlayer2.lumastra";
  static constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";
  fs::path Output() const { return m_scratch / "output.txt"; }
  fs::path PictureDirectory() const { return m_scratch / "cache/lumastra/drive_c/temp"; }

  // A folder of sample pictures under the given names (index 0: a line of text instead).
  fs::path Folder(const std::string& name, const std::vector<std::pair<std::string, int>>& pictures) {
    const fs::path folder = m_scratch / name;
    fs::create_directories(folder);
    for (const auto& [file, index] : pictures)
      WriteFile(folder / file, index ? mirror::EncodeSamplePicture(index) : "not a picture\n");
    return folder;
  }

  int MirrorPort() { return packaging::LauncherMirrorPort(Output(), *m_run); }

  // The distinct pictures the screen shows one after another, until there are count of them.
  std::vector<int> Sequence(std::size_t count) { return packaging::ShownSequence(*s_screen, *m_run, count); }

  static e2e::VirtualScreen* s_screen;
  fs::path m_scratch;
  std::unique_ptr<launcher_test::PrivateBus> m_bus;
  std::unique_ptr<launcher_test::BusClient> m_client;
  std::unique_ptr<e2e::Process> m_run;
};
e2e::VirtualScreen* Launcher::s_screen = nullptr;

TEST_F(Launcher, ShowsTheFolderInNameOrderAgainAndAgainAndEndsEverythingOnSigterm) {
  // Name order is not the order of the sample numbers; a file that is no picture is left out.
  const fs::path folder =
      Folder("pictures", {{"b-second.JPG", 1}, {"a-first.jpg", 3}, {"c-third.jpeg", 2}, {"d-not.txt", 0}});
  Start({folder.string()});
  const int port = MirrorPort();
  ASSERT_GT(port, 0) << e2e::ReadFile(Output());
  EXPECT_EQ(Sequence(4), (std::vector<int>{3, 1, 2, 3})) << e2e::ReadFile(Output());
  // Without a session bus: one line says so, and the show is the same.
  const std::string output = e2e::ReadFile(Output());
  const std::string off = "lumastra-show: no session bus";
  EXPECT_NE(output.find(off), std::string::npos) << output;
  EXPECT_EQ(output.find(off), output.rfind(off)) << output;

  const std::vector<pid_t> children = Children(m_run->Pid());
  EXPECT_EQ(children.size(), 2u);  // the mirror and lumastra
  m_run->Signal(SIGTERM);
  EXPECT_EQ(m_run->Wait(kPatience), std::optional<int>(0));
  for (pid_t child : children) EXPECT_FALSE(Alive(child)) << child;
  EXPECT_TRUE(PortRefuses(port));
  // lumastra ended through its end of session: both picture files are gone.
  EXPECT_FALSE(fs::exists(PictureDirectory() / "Lum-net.jpg"));
  EXPECT_FALSE(fs::exists(PictureDirectory() / "Lum-gif.jpg"));
}

TEST_F(Launcher, TheMirrorRefusesRequestsWithoutTheRunsSecret) {
  Start({Folder("pictures", {{"one.jpg", 5}}).string()});
  const int port = MirrorPort();
  ASSERT_GT(port, 0) << e2e::ReadFile(Output());
  // lumastra's own proxy setting carries the secret; read it from its environment (ours to read).
  pid_t show = 0;
  ASSERT_TRUE(WaitFor([&] { return (show = ShowPid()) != 0; }));
  std::string proxy;
  const std::string environ = e2e::ReadFile("/proc/" + std::to_string(show) + "/environ");
  for (std::size_t start = 0, end; (end = environ.find('\0', start)) != std::string::npos; start = end + 1)
    if (environ.compare(start, 11, "http_proxy=") == 0) proxy = environ.substr(start + 11, end - start - 11);
  const std::string plain = "http://127.0.0.1:" + std::to_string(port);
  ASSERT_EQ(proxy.rfind("http://lumastra:", 0), 0u) << proxy;
  ASSERT_TRUE(proxy.ends_with("@127.0.0.1:" + std::to_string(port))) << proxy;

  EXPECT_EQ(StatusThrough(plain), 407);
  EXPECT_EQ(StatusThrough("http://lumastra:guess@127.0.0.1:" + std::to_string(port)), 407);
  EXPECT_EQ(StatusThrough(proxy), 200);
  // The secret is on no command line.
  const std::string secret = proxy.substr(16, proxy.find('@') - 16);
  for (pid_t child : Children(m_run->Pid()))
    EXPECT_EQ(e2e::ReadFile("/proc/" + std::to_string(child) + "/cmdline").find(secret), std::string::npos);
}

class LauncherSignal : public Launcher, public ::testing::WithParamInterface<int> {};

TEST_P(LauncherSignal, EndsTheShowThroughItsEndOfSessionAndThenTheMirror) {
  Start({Folder("pictures", {{"one.jpg", 7}}).string()});
  const int port = MirrorPort();
  ASSERT_GT(port, 0) << e2e::ReadFile(Output());
  ASSERT_EQ(Sequence(1), std::vector<int>{7});
  ASSERT_TRUE(fs::exists(PictureDirectory() / "Lum-gif.jpg"));
  const std::vector<pid_t> children = Children(m_run->Pid());
  m_run->Signal(GetParam());
  EXPECT_EQ(m_run->Wait(kPatience), std::optional<int>(0));
  for (pid_t child : children) EXPECT_FALSE(Alive(child)) << child;
  EXPECT_TRUE(PortRefuses(port));
  EXPECT_FALSE(fs::exists(PictureDirectory() / "Lum-gif.jpg"));
}

INSTANTIATE_TEST_SUITE_P(Signals, LauncherSignal, ::testing::Values(SIGINT, SIGHUP), [](const auto& info) {
  return std::string(info.param == SIGINT ? "SIGINT" : "SIGHUP");
});

struct DefaultCase {
  const char* name;
  std::vector<std::pair<std::string, int>> pictures;  // in ~/Pictures
  int first;                                          // the first picture shown
};

class LauncherDefault : public Launcher, public ::testing::WithParamInterface<DefaultCase> {};

TEST_P(LauncherDefault, WithoutAFolderShowsThePicturesFolderElseTheSamples) {
  Folder("home/Pictures", GetParam().pictures);
  Start({});
  EXPECT_EQ(Sequence(1), std::vector<int>{GetParam().first}) << e2e::ReadFile(Output());
}

INSTANTIATE_TEST_SUITE_P(Folders, LauncherDefault,
                         ::testing::Values(DefaultCase{"pictures_folder", {{"x.jpg", 6}}, 6},
                                           DefaultCase{"no_picture_there", {{"x.jpg", 0}}, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

struct RefusedCase {
  const char* name;
  std::vector<std::pair<std::string, int>> pictures;  // in the folder, when it is made
  bool make;                                          // false: the folder does not exist
};

class LauncherRefuses : public Launcher, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(LauncherRefuses, AFolderWithoutPicturesExitsWith2BeforeAnyWindow) {
  fs::path folder = m_scratch / "pictures";
  if (GetParam().make) folder = Folder("pictures", GetParam().pictures);
  Start({folder.string()});
  EXPECT_EQ(m_run->Wait(kPatience), std::optional<int>(2));
  const std::string output = e2e::ReadFile(Output());
  EXPECT_EQ(output.rfind("lumastra-show: ", 0), 0u) << output;
  EXPECT_EQ(output.find('\n'), output.size() - 1) << output;  // one line
  EXPECT_NE(output.find(folder.string()), std::string::npos) << output;
  // lumastra never ran: it made no picture directory and no window.
  EXPECT_FALSE(fs::exists(m_scratch / "cache"));
  EXPECT_EQ(s_screen->XDoTool({"search", "--name", "Lumastra"}), "");
}

INSTANTIATE_TEST_SUITE_P(Folders, LauncherRefuses,
                         ::testing::Values(RefusedCase{"empty", {}, true}, RefusedCase{"missing", {}, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// lumastra's environment, as a list of NAME=value entries.
std::vector<std::string> EnvironmentOf(pid_t pid) {
  std::vector<std::string> entries;
  const std::string environ = e2e::ReadFile("/proc/" + std::to_string(pid) + "/environ");
  for (std::size_t start = 0, end; (end = environ.find('\0', start)) != std::string::npos; start = end + 1)
    entries.push_back(environ.substr(start, end - start));
  return entries;
}

TEST_F(Launcher, ShowsPathsInTheOrderGivenSaysWhatEachHoldsAndSavesThePersonsProxySettings) {
  // A file, a folder (natural order, a subfolder, a note under a picture's name left out), another
  // file.
  const fs::path folder = Folder("album", {{"10.jpg", 5}, {"2.jpg", 4}, {"notes.jpg", 0}});
  Folder("album/sub", {{"1.png", 6}});  // a JPEG under another name: its bytes say what it is
  const fs::path first = Folder("single", {{"c.jpg", 2}}) / "c.jpg";
  const fs::path last = m_scratch / "single" / "a.jpg";
  WriteFile(last, mirror::EncodeSamplePicture(1));
  Start({first.string(), folder.string(), last.string()},
        {{"http_proxy", "http://proxy.example:3128"}, {"NO_PROXY", "localhost"}});
  ASSERT_GT(MirrorPort(), 0) << e2e::ReadFile(Output());
  EXPECT_EQ(Sequence(5), (std::vector<int>{2, 4, 5, 6, 1})) << e2e::ReadFile(Output());

  const std::string output = e2e::ReadFile(Output());
  const std::string summary = "lumastra-show: " + first.string() + ": 1 picture (1 JPEG)\n" +
                              "lumastra-show: " + folder.string() +
                              ": 3 pictures (3 JPEG); 1 file left out (1 not a picture): notes.jpg\n" +
                              "lumastra-show: " + last.string() + ": 1 picture (1 JPEG)\n";
  EXPECT_EQ(output.rfind(summary, 0), 0u) << output;
  // The summary names what the walk left out; no later line names it again.
  EXPECT_EQ(output.find("notes.jpg"), output.rfind("notes.jpg")) << output;

  // The person's own settings reach lumastra under the saved names; its proxy is the mirror.
  const pid_t show = ShowPid();
  ASSERT_NE(show, 0);
  const std::vector<std::string> env = EnvironmentOf(show);
  auto has = [&](const std::string& entry) { return std::find(env.begin(), env.end(), entry) != env.end(); };
  EXPECT_TRUE(has("LUMASTRA_SAVED_http_proxy=http://proxy.example:3128"));
  EXPECT_TRUE(has("LUMASTRA_SAVED_NO_PROXY=localhost"));
  EXPECT_TRUE(has("LUMASTRA_SAVED_PROXY=1"));
  EXPECT_FALSE(has("NO_PROXY=localhost"));
  EXPECT_FALSE(has("http_proxy=http://proxy.example:3128"));
  for (const std::string& entry : env) {
    if (entry.rfind("LUMASTRA_SAVED_", 0) != 0) continue;
    EXPECT_TRUE(entry.rfind("LUMASTRA_SAVED_http_proxy=", 0) == 0 ||
                entry.rfind("LUMASTRA_SAVED_NO_PROXY=", 0) == 0 || entry == "LUMASTRA_SAVED_PROXY=1")
        << entry;
  }
}

TEST_F(Launcher, ASignalWhileThePicturesFolderIsAskedForEndsItAtOnce) {
  // An xdg-user-dir that never answers.
  const fs::path bin = m_scratch / "bin";
  fs::create_directories(bin);
  WriteFile(bin / "xdg-user-dir", "#!/bin/sh\nexec sleep 600\n");
  fs::permissions(bin / "xdg-user-dir", fs::perms::owner_all);
  const char* path = std::getenv("PATH");
  Start({}, {{"PATH", bin.string() + ":" + (path ? path : "/usr/bin:/bin")}});
  std::vector<pid_t> helper;
  ASSERT_TRUE(WaitFor([&] {
    helper = Children(m_run->Pid());
    return !helper.empty() &&
           e2e::ReadFile("/proc/" + std::to_string(helper[0]) + "/cmdline").rfind("sleep", 0) == 0;
  }));
  m_run->Signal(SIGTERM);
  EXPECT_EQ(m_run->Wait(kPatience), std::optional<int>(128 + SIGTERM));
  EXPECT_TRUE(WaitFor([&] { return !Alive(helper[0]); }));
  m_run.reset();
}

TEST_F(Launcher, RemovesThePictureFilesItselfWhenLumastraWasKilled) {
  Start({Folder("pictures", {{"one.jpg", 7}}).string()});
  ASSERT_GT(MirrorPort(), 0) << e2e::ReadFile(Output());
  ASSERT_EQ(Sequence(1), std::vector<int>{7});
  ASSERT_TRUE(fs::exists(PictureDirectory() / "Lum-gif.jpg"));
  WriteFile(PictureDirectory() / "other.jpg", "not lumastra's");
  const pid_t show = ShowPid();
  ASSERT_NE(show, 0);
  // As the launcher's own kill after its grace would: lumastra gets no end of session.
  ::kill(show, SIGKILL);
  EXPECT_EQ(m_run->Wait(kPatience), std::optional<int>(128 + SIGKILL));
  EXPECT_FALSE(fs::exists(PictureDirectory() / "Lum-gif.jpg"));
  EXPECT_FALSE(fs::exists(PictureDirectory() / "Lum-net.jpg"));
  EXPECT_TRUE(fs::exists(PictureDirectory() / "other.jpg"));  // only those two names
  m_run.reset();
}

// The pictures the screen shows one after another with the moment each came, until count came.
std::vector<std::pair<int, Clock::time_point>> TimedSequence(const e2e::VirtualScreen& screen,
                                                             e2e::Process& run, std::size_t count) {
  std::vector<std::pair<int, Clock::time_point>> seen;
  WaitFor([&] {
    const int shown = e2e::ShownPicture(screen.Grab());
    if (shown != 0 && (seen.empty() || seen.back().first != shown)) seen.emplace_back(shown, Clock::now());
    return seen.size() >= count || !run.Running();
  });
  return seen;
}

TEST_F(Launcher, PauseHoldsThePictureAndPlayGoesOnWhileTheMetadataNamesThePictureOnTheScreen) {
  StartBus();
  ASSERT_TRUE(m_client->WatchChanges(kPlayerName));
  const std::vector<std::pair<std::string, int>> files = {
      {"a.jpg", 1}, {"b.jpg", 2}, {"c.jpg", 3}, {"d.jpg", 4}, {"e.jpg", 5}};
  Start({Folder("pictures", files).string()});
  ASSERT_TRUE(PlayerReady()) << e2e::ReadFile(Output());
  ASSERT_EQ(Sequence(2).size(), 2u);

  // The player names the picture on the screen.
  std::string expected;
  EXPECT_TRUE(WaitFor(
      [&] {
        const int shown = Shown();
        expected = shown ? files[static_cast<std::size_t>(shown - 1)].first : "";
        return !expected.empty() && Title() == expected;
      },
      10s))
      << Title() << " for " << expected;
  EXPECT_TRUE(m_client->ProcessUntil([&] { return m_client->Changes("Metadata") >= 2; }));

  ASSERT_EQ(Player("Pause"), "");
  EXPECT_EQ(m_client->StringProperty(kPlayerName, kPlayerInterface, "PlaybackStatus"), "Paused");
  // The picture fetched before the pause may still come at the next tick; then nothing changes.
  std::this_thread::sleep_for(2500ms);
  const int held = Shown();
  ASSERT_NE(held, 0);
  for (const auto end = Clock::now() + 4500ms; Clock::now() < end; std::this_thread::sleep_for(250ms))
    ASSERT_EQ(Shown(), held);
  EXPECT_TRUE(WaitFor([&] { return Title() == files[static_cast<std::size_t>(held - 1)].first; }, 5s));

  ASSERT_EQ(Player("Play"), "");
  EXPECT_EQ(m_client->StringProperty(kPlayerName, kPlayerInterface, "PlaybackStatus"), "Playing");
  EXPECT_TRUE(WaitFor(
      [&] {
        const int now = Shown();
        return now != 0 && now != held;
      },
      10s));

  // Quit ends the show as SIGTERM does.
  const std::vector<pid_t> children = Children(m_run->Pid());
  EXPECT_EQ(m_client->Call(kPlayerName, "org.mpris.MediaPlayer2", "Quit"), "");
  EXPECT_EQ(m_run->Wait(kPatience), std::optional<int>(0));
  for (pid_t child : children) EXPECT_FALSE(Alive(child)) << child;
  EXPECT_FALSE(fs::exists(PictureDirectory() / "Lum-gif.jpg"));
}

TEST_F(Launcher, NextAndPreviousChangeAPictureThatTheDelayHolds) {
  StartBus();
  Start({"--delay", "60",
         Folder("pictures", {{"a.jpg", 1}, {"b.jpg", 2}, {"c.jpg", 3}, {"d.jpg", 4}}).string()});
  ASSERT_TRUE(PlayerReady()) << e2e::ReadFile(Output());
  ASSERT_EQ(Sequence(1), std::vector<int>{1});
  for (const auto& [method, then] :
       std::vector<std::pair<const char*, int>>{{"Next", 2}, {"Next", 3}, {"Previous", 2}}) {
    ASSERT_EQ(Player(method), "") << method;
    EXPECT_TRUE(WaitFor([&] { return Shown() == then; }, 10s)) << method << " shows " << Shown();
  }
  EXPECT_TRUE(WaitFor([&] { return Title() == "b.jpg"; }, 5s)) << Title();
}

TEST_F(Launcher, DelayGivesEachPictureItsSeconds) {
  Start({"--delay", "3",
         Folder("pictures", {{"a.jpg", 1}, {"b.jpg", 2}, {"c.jpg", 3}, {"d.jpg", 4}}).string()});
  const auto seen = TimedSequence(*s_screen, *m_run, 4);
  ASSERT_EQ(seen.size(), 4u) << e2e::ReadFile(Output());
  for (std::size_t i = 1; i < seen.size(); ++i) {
    const auto gap = seen[i].second - seen[i - 1].second;
    EXPECT_GE(gap, 2500ms) << i;  // at least the delay, as the screen is sampled
    EXPECT_LE(gap, 8s) << i;      // and not the program's own pace of one a second
  }
}

TEST_F(Launcher, ShuffleShowsEveryPictureOnceARoundInAnotherOrder) {
  std::vector<std::pair<std::string, int>> files;
  for (int i = 1; i <= 8; ++i) files.emplace_back("p" + std::to_string(i) + ".jpg", i);
  Start({"--shuffle", Folder("pictures", files).string()});
  std::vector<int> round = Sequence(8);
  ASSERT_EQ(round.size(), 8u) << e2e::ReadFile(Output());
  std::vector<int> sorted = round;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_NE(round, sorted);  // name order: one chance in 40320
}

TEST_F(Launcher, StartAtBeginsWithThatPictureAndResumeAfterTheOneLastShown) {
  const fs::path folder = Folder("pictures", {{"a.jpg", 1}, {"b.jpg", 2}, {"c.jpg", 3}, {"d.jpg", 4}});
  // A path as a person types it: relative, with a dot.
  Start({"--delay", "60", "--start-at",
         (folder / "." / "c.jpg").lexically_relative(fs::current_path()).string(), folder.string()});
  ASSERT_EQ(Sequence(1), std::vector<int>{3}) << e2e::ReadFile(Output());
  std::this_thread::sleep_for(1500ms);  // c's next request has come: it is recorded as shown
  m_run->Signal(SIGTERM);
  ASSERT_EQ(m_run->Wait(kPatience), std::optional<int>(0));

  Start({"--resume", folder.string()});
  EXPECT_EQ(Sequence(2), (std::vector<int>{4, 1})) << e2e::ReadFile(Output());
}

TEST_F(Launcher, StartAtAFileThatIsNotShownEndsWith2) {
  const fs::path folder = Folder("pictures", {{"a.jpg", 1}});
  Start({"--start-at", (m_scratch / "elsewhere.jpg").string(), folder.string()});
  EXPECT_EQ(m_run->Wait(kPatience), std::optional<int>(2));
  EXPECT_NE(e2e::ReadFile(Output()).find("elsewhere.jpg is not among the pictures"), std::string::npos);
}

TEST_F(Launcher, AListOnStandardInputIsShownInItsOrderAfterThePathsBeforeIt) {
  const fs::path folder = Folder("album", {{"2.jpg", 2}, {"10.jpg", 3}});
  const fs::path single = Folder("single", {{"x.jpg", 4}, {"y.jpg", 5}, {"note.txt", 0}});
  const fs::path list = m_scratch / "list";
  // find -print0 style: a file, a folder, a file that is no picture, a file with a new line in its
  // name, a path that does not exist.
  WriteFile(single / "new\nline.jpg", mirror::EncodeSamplePicture(6));
  WriteFile(list, (single / "y.jpg").string() + '\0' + folder.string() + '\0' +
                      (single / "note.txt").string() + '\0' + (single / "new\nline.jpg").string() + '\0' +
                      (m_scratch / "gone.jpg").string() + '\0');
  Start({(single / "x.jpg").string(), "-", "--null"}, {{"LIST", list.string()}},
        "exec \"$0\" \"$@\" < \"$LIST\"");
  EXPECT_EQ(Sequence(6), (std::vector<int>{4, 5, 2, 3, 6, 4})) << e2e::ReadFile(Output());
  const std::string output = e2e::ReadFile(Output());
  EXPECT_EQ(
      output.rfind("lumastra-show: the list on standard input: 5 pictures (5 JPEG); 2 files left out", 0), 0u)
      << output;
}

struct FailingCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> files;  // name, bytes
};

class LauncherNotifies : public Launcher, public ::testing::WithParamInterface<FailingCase> {};

TEST_P(LauncherNotifies, NothingToShowEndsWith2InOneLineThatIsAlsoANotification) {
  StartBus();
  launcher_test::NotificationDaemon daemon(m_bus->Address());
  ASSERT_TRUE(daemon.Ready());
  const fs::path folder = m_scratch / "pictures";
  fs::create_directories(folder);
  for (const auto& [name, bytes] : GetParam().files) WriteFile(folder / name, bytes);
  Start({folder.string()});
  EXPECT_EQ(m_run->Wait(kPatience), std::optional<int>(2));
  const std::string output = e2e::ReadFile(Output());
  std::string line;
  for (std::istringstream lines(output); std::getline(lines, line);)
    if (line.find(folder.string()) != std::string::npos && line.find("picture mirror") == std::string::npos)
      break;
  for (const auto& [name, bytes] : GetParam().files) EXPECT_NE(line.find(name), std::string::npos) << output;
  const auto notes = daemon.Notes();
  ASSERT_EQ(notes.size(), 1u) << output;
  EXPECT_EQ("lumastra-show: " + notes[0].body, line) << output;
  EXPECT_EQ(s_screen->XDoTool({"search", "--name", "Lumastra"}), "");
}

INSTANTIATE_TEST_SUITE_P(Folders, LauncherNotifies,
                         ::testing::Values(FailingCase{"no_picture_names", {{"notes.txt", "text"}}},
                                           FailingCase{"pictures_by_name_only",
                                                       {{"a.jpg", "not a picture"}, {"b.png", "nor this"}}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Launcher, ASecondStartBringsTheRunningShowToTheFront) {
  StartBus();
  Start({Folder("pictures", {{"a.jpg", 6}}).string()});
  ASSERT_TRUE(PlayerReady()) << e2e::ReadFile(Output());
  ASSERT_EQ(Sequence(1), std::vector<int>{6});
  e2e::Process cover({"xmessage", "-geometry", "640x480+0+0", "in front"}, s_screen->Env());
  ASSERT_TRUE(WaitFor([&] { return Shown() != 6; }));

  const fs::path secondOutput = m_scratch / "second.txt";
  e2e::Process second(Command({Folder("other", {{"b.jpg", 2}}).string()}), Env(), secondOutput.string());
  EXPECT_EQ(second.Wait(kPatience), std::optional<int>(1));
  EXPECT_NE(e2e::ReadFile(secondOutput).find("already running for this user; brought it to the front"),
            std::string::npos)
      << e2e::ReadFile(secondOutput);
  EXPECT_TRUE(WaitFor([&] { return Shown() == 6; }));
  EXPECT_EQ(Children(m_run->Pid()).size(), 2u);  // the first show goes on as it was
}

TEST_F(Launcher, EndsWithLumastraWhenItsParentIgnoresChildEnds) {
  Start({Folder("pictures", {{"a.jpg", 3}}).string()}, {}, "trap '' CHLD; exec \"$0\" \"$@\"");
  ASSERT_EQ(Sequence(1), std::vector<int>{3}) << e2e::ReadFile(Output());
  const std::vector<pid_t> children = Children(m_run->Pid());
  ASSERT_EQ(children.size(), 2u);
  ::kill(ShowPid(), SIGTERM);  // lumastra ends by itself, as a close of its window ends it
  EXPECT_EQ(m_run->Wait(kPatience), std::optional<int>(0));
  for (pid_t child : children) EXPECT_TRUE(WaitFor([&] { return !Alive(child); })) << child;
}

}  // namespace
