// The real lumastra binary where it needs no display: --help, --version, and a start with no
// display to show on. Each run has scratch cache and config homes, so anything it created would show.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/e2e/Desktop.h"
#include "tests/support/Mirror.h"
#include "tests/support/Scratch.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

struct Outcome {
  int code = -1;
  std::string out;
  std::string err;
  std::vector<std::string> created;  // everything under the scratch homes afterwards
};

// One run through the mirror as its proxy, with the display variables given (and no others);
// prepare, when given, sees the cache home first.
Outcome RunWithout(const std::vector<std::string>& args, const e2e::Environment& display,
                   const std::function<void(const fs::path& cache)>& prepare = {}) {
  const fs::path scratch = lumastra_test::MakeScratchFolder("lumastra-cli");
  fs::create_directories(scratch / "cache");
  fs::create_directories(scratch / "config");
  PictureMirror mirror;
  e2e::Environment env{{"XDG_CACHE_HOME", (scratch / "cache").string()},
                       {"XDG_CONFIG_HOME", (scratch / "config").string()},
                       {"http_proxy", mirror.ProxyUrl()},
                       {"https_proxy", mirror.ProxyUrl()},
                       {"no_proxy", ""},
                       {"DISPLAY", ""},
                       {"WAYLAND_DISPLAY", ""},
                       {"QT_QPA_PLATFORM", ""}};
  for (const auto& [k, v] : display) {
    for (auto& [name, value] : env) {
      if (name == k) value = v;
    }
  }
  if (prepare) prepare(scratch / "cache");
  std::vector<std::string> argv{LUMASTRA_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  Outcome outcome;
  {
    e2e::Process process(argv, env, (scratch / "out.txt").string(), (scratch / "err.txt").string());
    outcome.code = process.Wait(60s).value_or(-1);
  }
  outcome.out = e2e::ReadFile(scratch / "out.txt");
  outcome.err = e2e::ReadFile(scratch / "err.txt");
  for (const char* home : {"cache", "config"}) {
    for (const auto& e : fs::recursive_directory_iterator(scratch / home)) {
      outcome.created.push_back(fs::relative(e.path(), scratch).string());
    }
  }
  fs::remove_all(scratch);
  return outcome;
}

TEST(CommandLine, HelpNamesTheSwitchesAndTheEnvironmentWithoutADisplay) {
  const Outcome run = RunWithout({"--help"}, {});
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(run.created.empty());
  EXPECT_EQ(run.out.rfind("Usage: lumastra [FILE]\nDownloads and displays pictures of Velmora", 0), 0u)
      << run.out;
  for (const char* word : {"-p FILE", "-pt FILE PRINTER DRIVER PORT", "-dde", "-Embedding", "-Automation",
                           "-Unregister", "-Unregserver", "--version", "http_proxy", "https_proxy",
                           "no_proxy", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"}) {
    EXPECT_NE(run.out.find(word), std::string::npos) << word;
  }
}

TEST(CommandLine, VersionComesFromTheVersionBlockWithoutADisplay) {
  const Outcome run = RunWithout({"--version"}, {});
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(run.created.empty());
  EXPECT_EQ(run.out, "Lumastra 3.1.0.0\nCopyright (C) the Lumastra authors\n");
}

// Only the two exact spellings answer at once; anything else is the framework's, which takes an
// argument that is no switch as a file name and so needs a display (there is none here).
TEST(CommandLine, OtherSpellingsAreNotAnsweredEarly) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--Help"}, {"--version", "x"}, {"-help"}}) {
    const Outcome run = RunWithout(args, {});
    EXPECT_EQ(run.code, 1) << args[0];
    EXPECT_EQ(run.out, "") << args[0];
  }
}

struct NoDisplay {
  const char* name;
  e2e::Environment env;
};

void PrintTo(const NoDisplay& d, std::ostream* os) { *os << d.name; }
class NoDisplayTest : public ::testing::TestWithParam<NoDisplay> {};

TEST_P(NoDisplayTest, OneLineOnStderrCodeOneAndNothingCreated) {
  const Outcome run = RunWithout({}, GetParam().env);
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err.rfind("lumastra: cannot open display ", 0), 0u) << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_TRUE(run.created.empty()) << run.created.front();
}

INSTANTIATE_TEST_SUITE_P(
    Displays, NoDisplayTest,
    ::testing::Values(NoDisplay{"NothingSet", {}},
                      // A display number no server answers on: no socket of that name exists.
                      NoDisplay{"NoServerThere", {{"DISPLAY", ":4077"}, {"QT_QPA_PLATFORM", "xcb"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Drive C: as an earlier run left it, picture files included; made as the program makes it.
void PlantEarlierRun(const fs::path& cache) {
  const fs::path temp = cache / "lumastra" / "drive_c" / "temp";
  fs::create_directories(temp);
  for (const fs::path& dir : {cache / "lumastra", cache / "lumastra" / "drive_c", temp})
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
  for (const char* name : {"Lum-net.jpg", "Lum-gif.jpg"}) std::ofstream(temp / name) << "earlier";
}

bool Listed(const Outcome& run, const std::string& name) {
  return std::find(run.created.begin(), run.created.end(), "cache/lumastra/drive_c/temp/" + name) !=
         run.created.end();
}

TEST(CommandLine, AStartWithNoDisplayDeletesThePictureFilesAnEarlierRunLeft) {
  const Outcome run = RunWithout({}, {}, PlantEarlierRun);
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.err.rfind("lumastra: cannot open display ", 0), 0u) << run.err;
  EXPECT_FALSE(Listed(run, "Lum-net.jpg"));
  EXPECT_FALSE(Listed(run, "Lum-gif.jpg"));
}

// A running program holds drive C:'s lock file, as the test does here; a second program, with a
// display or without, leaves its files alone and says so.
TEST(CommandLine, ASecondProgramForTheSameDriveTouchesNothingOfTheFirst) {
  struct Case {
    e2e::Environment display;
    std::string line;
  };
  const Case cases[] = {
      {{{"QT_QPA_PLATFORM", "offscreen"}}, "lumastra: already running for this user\n"},
      {{}, "lumastra: cannot open display (DISPLAY not set)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    int holder = -1;
    const Outcome run = RunWithout({}, c.display, [&](const fs::path& cache) {
      PlantEarlierRun(cache);
      holder = ::open((cache / "lumastra" / "drive_c" / "lumastra.lock").c_str(),
                      O_RDWR | O_CREAT | O_CLOEXEC, 0600);
      ASSERT_GE(holder, 0);
      ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    });
    if (holder >= 0) ::close(holder);
    EXPECT_EQ(run.code, 1);
    // Qt may have a word of its own first (no runtime directory, for one).
    EXPECT_TRUE(run.err.ends_with(c.line)) << run.err;
    EXPECT_EQ(run.err.find("lumastra: "), run.err.size() - c.line.size()) << run.err;
    EXPECT_TRUE(Listed(run, "Lum-net.jpg"));
    EXPECT_TRUE(Listed(run, "Lum-gif.jpg"));
  }
}

}  // namespace
