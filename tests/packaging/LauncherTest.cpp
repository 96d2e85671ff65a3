// lumastra-show through its real command on a virtual X screen: it starts the picture mirror, runs
// the real lumastra through it and ends both. The test's own environment has no proxy, so the
// pictures reach the screen only through what the launcher sets up.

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
#include <string>
#include <thread>
#include <vector>

#include "fetch/PictureTable.h"
#include "tests/e2e/Desktop.h"
#include "tests/packaging/Command.h"
#include "tests/packaging/ProcessTree.h"
#include "tests/support/Scratch.h"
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
    std::error_code ec;
    fs::remove_all(m_scratch, ec);
  }

  // The launcher with a home, cache and config of the test's own.
  void Start(const std::vector<std::string>& args, const e2e::Environment& extra = {}) {
    e2e::Environment env = s_screen->Env();
    env.insert(env.end(), extra.begin(), extra.end());
    env.emplace_back("HOME", (m_scratch / "home").string());
    env.emplace_back("XDG_CACHE_HOME", (m_scratch / "cache").string());
    env.emplace_back("XDG_CONFIG_HOME", (m_scratch / "config").string());
    env.emplace_back("XDG_RUNTIME_DIR", m_scratch.string());
    std::vector<std::string> argv{LUMASTRA_SHOW_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    m_run = std::make_unique<e2e::Process>(argv, env, Output().string());
  }
  fs::path Output() const { return m_scratch / "output.txt"; }
  fs::path PictureDirectory() const { return m_scratch / "cache/lumastra/drive_c/temp"; }

  // A folder of sample pictures under the given names (index 0: a text, no picture whatever its name).
  fs::path Folder(const std::string& name, const std::vector<std::pair<std::string, int>>& pictures) {
    const fs::path folder = m_scratch / name;
    fs::create_directories(folder);
    for (const auto& [file, index] : pictures)
      WriteFile(folder / file, index ? mirror::EncodeSamplePicture(index) : std::string("no picture\n"));
    return folder;
  }

  int MirrorPort() { return packaging::LauncherMirrorPort(Output(), *m_run); }

  // The distinct pictures the screen shows one after another, until there are count of them.
  std::vector<int> Sequence(std::size_t count) { return packaging::ShownSequence(*s_screen, *m_run, count); }

  static e2e::VirtualScreen* s_screen;
  fs::path m_scratch;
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
  ASSERT_TRUE(WaitFor([&] {
    for (pid_t child : Children(m_run->Pid()))
      if (fs::read_symlink("/proc/" + std::to_string(child) + "/exe").filename() == "lumastra") show = child;
    return show != 0;
  }));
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
                                           DefaultCase{"no_picture_there", {{"x.txt", 0}}, 1}),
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
                         ::testing::Values(RefusedCase{"empty", {}, true},
                                           RefusedCase{
                                               "no_picture_name", {{"photo.jpg", 0}, {"jpg", 0}}, true},
                                           RefusedCase{"missing", {}, false}),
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
  // A file, a folder (natural order, a subfolder, a note left out), another file.
  const fs::path folder = Folder("album", {{"10.jpg", 5}, {"2.jpg", 4}, {"notes.txt", 0}});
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
                              ": 3 pictures (3 JPEG); 1 file left out (1 not a picture): notes.txt\n" +
                              "lumastra-show: " + last.string() + ": 1 picture (1 JPEG)\n";
  EXPECT_EQ(output.rfind(summary, 0), 0u) << output;

  // The person's own settings reach lumastra under the saved names; its proxy is the mirror.
  pid_t show = 0;
  for (pid_t child : Children(m_run->Pid()))
    if (fs::read_symlink("/proc/" + std::to_string(child) + "/exe").filename() == "lumastra") show = child;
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
  pid_t show = 0;
  for (pid_t child : Children(m_run->Pid()))
    if (fs::read_symlink("/proc/" + std::to_string(child) + "/exe").filename() == "lumastra") show = child;
  ASSERT_NE(show, 0);
  // As the launcher's own kill after its grace would: lumastra gets no end of session.
  ::kill(show, SIGKILL);
  EXPECT_EQ(m_run->Wait(kPatience), std::optional<int>(128 + SIGKILL));
  EXPECT_FALSE(fs::exists(PictureDirectory() / "Lum-gif.jpg"));
  EXPECT_FALSE(fs::exists(PictureDirectory() / "Lum-net.jpg"));
  EXPECT_TRUE(fs::exists(PictureDirectory() / "other.jpg"));  // only those two names
  m_run.reset();
}

}  // namespace
