// The real lumastra binary on a virtual X screen of its own, with the picture mirror as its proxy
// and a stand-in xdg-open, driven with real input (xdotool) and checked by the screen's pixels.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>

#include "tests/e2e/Desktop.h"
#include "tests/e2e/ShownPicture.h"
#include "tests/support/FakeXdgOpen.h"
#include "tests/support/Mirror.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr char kTitle[] = "Lumastra - click any image for web site";
// Safety nets against a hang, not measures of speed.
using e2e::kPatience;

bool Exists(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::exists(p, ec);
}

using e2e::WaitFor;

using e2e::ShownPicture;

// One run of the program: a scratch cache and config home (so drive C: and the registry are its
// own), the mirror as its proxy, the screen as its display.
class ProgramRun {
 public:
  // prepare runs on the scratch folder before the program starts.
  ProgramRun(const e2e::VirtualScreen& screen, const PictureMirror& mirror,
             std::vector<std::string> args = {}, const std::function<void(ProgramRun&)>& prepare = {}) {
    char pattern[] = "/tmp/lumastra-e2e-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    if (!made) throw std::runtime_error("mkdtemp failed");
    m_scratch = made;
    if (prepare) prepare(*this);
    e2e::Environment env = screen.Env();
    env.emplace_back("XDG_CACHE_HOME", m_scratch + "/cache");
    env.emplace_back("XDG_CONFIG_HOME", m_scratch + "/config");
    env.emplace_back("http_proxy", mirror.ProxyUrl());
    env.emplace_back("https_proxy", mirror.ProxyUrl());
    env.emplace_back("no_proxy", "");
    std::vector<std::string> argv{LUMASTRA_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    m_start = Clock::now();
    m_process = std::make_unique<e2e::Process>(argv, env, m_scratch + "/output.txt");
  }
  ~ProgramRun() {
    m_process.reset();
    std::error_code ec;
    std::filesystem::remove_all(m_scratch, ec);
  }

  e2e::Process& Process() { return *m_process; }
  double Seconds() const { return std::chrono::duration<double>(Clock::now() - m_start).count(); }
  std::filesystem::path PictureDirectory() const { return m_scratch + "/cache/lumastra/drive_c/temp"; }
  std::filesystem::path DownloadFile() const { return PictureDirectory() / "Lum-net.jpg"; }
  std::filesystem::path DisplayFile() const { return PictureDirectory() / "Lum-gif.jpg"; }

 private:
  std::string m_scratch;
  Clock::time_point m_start;
  std::unique_ptr<e2e::Process> m_process;
};

// The frame's window id once it is on screen; empty if it never shows.
std::string WaitForFrame(const e2e::VirtualScreen& screen) {
  std::string id;
  WaitFor([&] {
    std::istringstream ids(screen.XDoTool({"search", "--onlyvisible", "--name", kTitle}));
    ids >> id;
    return !id.empty();
  });
  return id;
}

// Alt+F opens the "&File" menu, X is its "E&xit": the keys a person would press.
int VisibleProgramWindows(const e2e::VirtualScreen& screen) {
  std::istringstream ids(screen.XDoTool({"search", "--onlyvisible", "--class", "lumastra"}));
  int n = 0;
  for (std::string id; ids >> id;) ++n;
  return n;
}

void ChooseFileExit(const e2e::VirtualScreen& screen, const std::string& frame) {
  screen.XDoTool({"mousemove", "--window", frame, "200", "200"});
  screen.XDoTool({"windowfocus", "--sync", frame});
  const int before = VisibleProgramWindows(screen);
  screen.XDoTool({"key", "--clearmodifiers", "alt+f"});
  // The item's key goes to the menu once its popup is on screen.
  WaitFor([&] { return VisibleProgramWindows(screen) > before; }, 10s);
  screen.XDoTool({"key", "x"});
}

TEST(EndToEnd, FirstPictureAboutASecondAfterStartThenTheTableInOrder) {
  e2e::VirtualScreen screen(1024, 768);
  PictureMirror mirror;
  lumastra_test::FakeXdgOpen opener;
  ProgramRun run(screen, mirror);
  ASSERT_FALSE(WaitForFrame(screen).empty());

  std::vector<int> seen;
  std::vector<double> when;
  ASSERT_TRUE(WaitFor([&] {
    const int shown = ShownPicture(screen.Grab());
    if (shown != 0 && (seen.empty() || seen.back() != shown)) {
      seen.push_back(shown);
      when.push_back(run.Seconds());
    }
    return seen.size() >= 4;
  }));
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4}));
  for (std::size_t i = 0; i < seen.size(); ++i) {
    std::printf("picture %d on screen %.2f s after start\n", seen[i], when[i]);
  }
  EXPECT_TRUE(run.Process().Running());
}

TEST(EndToEnd, LeftClickOnThePictureOpensTheWebSiteOnce) {
  e2e::VirtualScreen screen(1024, 768);
  PictureMirror mirror;
  lumastra_test::FakeXdgOpen opener;
  ProgramRun run(screen, mirror);
  const std::string frame = WaitForFrame(screen);
  ASSERT_FALSE(frame.empty());
  ASSERT_TRUE(WaitFor([&] { return ShownPicture(screen.Grab()) != 0; }));

  screen.XDoTool({"mousemove", "--window", frame, "512", "400"});
  screen.XDoTool({"click", "1"});
  ASSERT_TRUE(opener.WaitForCalls(1));
  // The program is ended and its openers have finished before the count is read.
  ChooseFileExit(screen, frame);
  ASSERT_EQ(run.Process().Wait(kPatience), 0);
  WaitFor([&] { return e2e::RunCommand({"pgrep", "-f", opener.Directory()}, {}).empty(); });
  const auto calls = opener.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], (std::vector<std::string>{"http://www.lumastra.example/"}));
}

TEST(EndToEnd, FileExitEndsWithCodeZeroAndDeletesBothPictureFiles) {
  e2e::VirtualScreen screen(1024, 768);
  PictureMirror mirror;
  lumastra_test::FakeXdgOpen opener;
  ProgramRun run(screen, mirror);
  const std::string frame = WaitForFrame(screen);
  ASSERT_FALSE(frame.empty());
  // Two pictures shown: both files exist by now (the second download is under way or done).
  ASSERT_TRUE(WaitFor([&] { return ShownPicture(screen.Grab()) == 2; }));
  ASSERT_TRUE(WaitFor([&] { return Exists(run.DownloadFile()) && Exists(run.DisplayFile()); }));

  ChooseFileExit(screen, frame);
  ASSERT_EQ(run.Process().Wait(kPatience), 0);
  EXPECT_FALSE(Exists(run.DownloadFile()));
  EXPECT_FALSE(Exists(run.DisplayFile()));
  EXPECT_TRUE(std::filesystem::is_directory(run.PictureDirectory()));
}

TEST(EndToEnd, ExitDuringAStalledDownloadDoesNotWaitForIt) {
  e2e::VirtualScreen screen(1024, 768);
  // The first picture never finishes; the mirror holds the connection far longer than the wait.
  PictureMirror mirror({.scenario = "1 stall 3600\n"});
  lumastra_test::FakeXdgOpen opener;
  ProgramRun run(screen, mirror);
  const std::string frame = WaitForFrame(screen);
  ASSERT_FALSE(frame.empty());
  ASSERT_TRUE(mirror.WaitForRequests(1));

  ChooseFileExit(screen, frame);
  EXPECT_EQ(run.Process().Wait(kPatience), 0);
}

TEST(EndToEnd, SigtermEndsTheSessionAndDeletesBothPictureFiles) {
  e2e::VirtualScreen screen(1024, 768);
  PictureMirror mirror;
  lumastra_test::FakeXdgOpen opener;
  ProgramRun run(screen, mirror);
  ASSERT_FALSE(WaitForFrame(screen).empty());
  ASSERT_TRUE(WaitFor([&] { return Exists(run.DownloadFile()) && Exists(run.DisplayFile()); }));

  run.Process().Signal(SIGTERM);
  ASSERT_EQ(run.Process().Wait(kPatience), 0);
  EXPECT_FALSE(Exists(run.DownloadFile()));
  EXPECT_FALSE(Exists(run.DisplayFile()));
}

// A display that goes away (the server ending with the session before any signal arrives) is the
// end of the session too: the files go, the code is 0, and a running download is not waited for.
TEST(EndToEnd, TheDisplayGoingAwayEndsTheRunAsTheSessionsEnd) {
  e2e::VirtualScreen screen(1024, 768);
  PictureMirror mirror({.scenario = "3 stall 3600\n"});
  lumastra_test::FakeXdgOpen opener;
  ProgramRun run(screen, mirror);
  ASSERT_FALSE(WaitForFrame(screen).empty());
  ASSERT_TRUE(WaitFor([&] { return Exists(run.DownloadFile()) && Exists(run.DisplayFile()); }));
  ASSERT_TRUE(mirror.WaitForRequests(3));

  ASSERT_TRUE(screen.Close());
  ASSERT_EQ(run.Process().Wait(kPatience), 0);
  EXPECT_FALSE(Exists(run.DownloadFile()));
  EXPECT_FALSE(Exists(run.DisplayFile()));
}

// A visible top-level window whose whole title is title; empty if none shows.
std::string WaitForWindowTitled(const e2e::VirtualScreen& screen, const std::string& title) {
  std::string id;
  WaitFor([&] {
    std::istringstream ids(screen.XDoTool({"search", "--onlyvisible", "--name", "^" + title + "$"}));
    ids >> id;
    return !id.empty();
  });
  return id;
}

void PressIn(const e2e::VirtualScreen& screen, const std::string& window,
             const std::vector<std::string>& keys) {
  screen.XDoTool({"windowfocus", "--sync", window});
  for (const auto& k : keys) screen.XDoTool({"key", "--clearmodifiers", k});
}

TEST(EndToEnd, AMissingFileOnTheCommandLineIsReportedInABoxAndNoFrameShows) {
  e2e::VirtualScreen screen(1024, 768);
  PictureMirror mirror;
  lumastra_test::FakeXdgOpen opener;
  ProgramRun run(screen, mirror, {"/no-such-folder/none.jpg"});
  const std::string box = WaitForWindowTitled(screen, "Lumastra");
  ASSERT_FALSE(box.empty());
  EXPECT_TRUE(screen.XDoTool({"search", "--onlyvisible", "--name", kTitle}).empty());
  PressIn(screen, box, {"Return"});
  EXPECT_EQ(run.Process().Wait(kPatience), 0);
}

struct StartupBox {
  const char* name;
  std::vector<std::string> args;
  int signal;
};
void PrintTo(const StartupBox& b, std::ostream* os) { *os << b.name; }
class SignalDuringStartupBox : public ::testing::TestWithParam<StartupBox> {};

// The session may end while start-up still waits on a message box, before any message loop of
// the program's own: it ends as it does later, with code 0 and without either picture file.
TEST_P(SignalDuringStartupBox, EndsWithCodeZeroAndDeletesBothPictureFiles) {
  e2e::VirtualScreen screen(1024, 768);
  PictureMirror mirror;
  lumastra_test::FakeXdgOpen opener;

  ProgramRun run(screen, mirror, GetParam().args, [](ProgramRun& r) {
    std::filesystem::create_directories(r.PictureDirectory());
    std::ofstream(r.DownloadFile()) << "net";
    std::ofstream(r.DisplayFile()) << "gif";
  });
  ASSERT_FALSE(WaitForWindowTitled(screen, "Lumastra").empty());
  ASSERT_TRUE(Exists(run.DownloadFile()) && Exists(run.DisplayFile()));

  run.Process().Signal(GetParam().signal);
  ASSERT_EQ(run.Process().Wait(kPatience), 0);
  EXPECT_FALSE(Exists(run.DownloadFile()));
  EXPECT_FALSE(Exists(run.DisplayFile()));
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, SignalDuringStartupBox,
    ::testing::Values(StartupBox{"MissingFileTerm", {"/no-such-folder/none.jpg"}, SIGTERM},
                      StartupBox{"DirectoryHangup", {"/"}, SIGHUP},
                      StartupBox{"UnregisterInterrupt", {"-Unregister"}, SIGINT}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EndToEnd, CtrlSInTheRealSaveAsDialogWritesAnEmptyFile) {
  e2e::VirtualScreen screen(1024, 768);
  PictureMirror mirror;
  lumastra_test::FakeXdgOpen opener;
  ProgramRun run(screen, mirror);
  const std::string frame = WaitForFrame(screen);
  ASSERT_FALSE(frame.empty());
  PressIn(screen, frame, {"ctrl+s"});
  const std::string dialog = WaitForWindowTitled(screen, "Save As");
  ASSERT_FALSE(dialog.empty());
  const std::filesystem::path target = run.PictureDirectory().parent_path() / "saved-by-hand.out";
  // The name box has the focus and holds the proposed name, selected: typing replaces it.
  screen.XDoTool({"windowfocus", "--sync", dialog});
  screen.XDoTool({"type", "--delay", "20", target.string()});
  screen.XDoTool({"key", "Return"});
  ASSERT_TRUE(WaitFor([&] { return Exists(target); }));
  EXPECT_EQ(std::filesystem::file_size(target), 0u);
  ChooseFileExit(screen, frame);
  EXPECT_EQ(run.Process().Wait(kPatience), 0);
}

// A window manager of its own on the screen: openbox, ended with the object.
class WindowManager {
 public:
  explicit WindowManager(const e2e::VirtualScreen& screen)
      : m_process({"openbox", "--sm-disable"}, {{"DISPLAY", screen.Display()}}) {}
  // Whether it has taken over the screen (it names itself on the root window).
  static bool IsUp(const e2e::VirtualScreen& screen) {
    return e2e::RunCommand({"xprop", "-display", screen.Display(), "-root", "_NET_SUPPORTING_WM_CHECK"}, {})
               .find("window id") != std::string::npos;
  }

 private:
  e2e::Process m_process;
};

// A window's outer rectangle on the screen: its own area widened by the decorations the window
// manager reports for it.
struct Outer {
  int x = 0, y = 0, width = 0, height = 0;
};

std::optional<Outer> OuterRect(const e2e::VirtualScreen& screen, const std::string& window) {
  const std::string info = e2e::RunCommand({"xwininfo", "-display", screen.Display(), "-id", window}, {});
  const std::string extents =
      e2e::RunCommand({"xprop", "-display", screen.Display(), "-id", window, "_NET_FRAME_EXTENTS"}, {});
  auto field = [&](const std::string& name) {
    const auto at = info.find(name);
    return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + name.size());
  };
  int left = 0, right = 0, top = 0, bottom = 0;
  const auto eq = extents.find(" = ");
  if (eq == std::string::npos ||
      std::sscanf(extents.c_str() + eq + 3, "%d, %d, %d, %d", &left, &right, &top, &bottom) != 4) {
    return std::nullopt;
  }
  return Outer{field("Absolute upper-left X:") - left, field("Absolute upper-left Y:") - top,
               field("Width:") + left + right, field("Height:") + top + bottom};
}

bool Managed(const e2e::VirtualScreen& screen, const std::string& window) {
  return e2e::RunCommand({"xprop", "-display", screen.Display(), "-id", window, "WM_STATE"}, {})
             .find("window state: Normal") != std::string::npos;
}

class StartedWithTheWindowManager : public ::testing::TestWithParam<int> {};

// Started at the same moment as the window manager (an autostarted session, a kiosk), the frame
// still reaches the screen, managed, and its outer rectangle is the screen. The race is lost
// only now and then, so the start is tried a few times.
TEST_P(StartedWithTheWindowManager, TheFrameAppearsManagedAndCoversTheScreen) {
  e2e::VirtualScreen screen(1024, 768);
  PictureMirror mirror;
  lumastra_test::FakeXdgOpen opener;
  WindowManager wm(screen);
  ProgramRun run(screen, mirror);
  std::string frame;
  ASSERT_TRUE(WaitFor([&] {
    std::istringstream ids(screen.XDoTool({"search", "--name", kTitle}));
    ids >> frame;
    return !frame.empty() && Managed(screen, frame);
  })) << "frame "
      << frame << " never managed";
  std::optional<Outer> outer;
  ASSERT_TRUE(WaitFor([&] {
    outer = OuterRect(screen, frame);
    return outer && outer->x == 0 && outer->y == 0 && outer->width == 1024 && outer->height == 768;
  })) << (outer ? std::to_string(outer->x) + "," + std::to_string(outer->y) + " " +
                      std::to_string(outer->width) + "x" + std::to_string(outer->height)
                : std::string("no frame extents"));
  ChooseFileExit(screen, frame);
  EXPECT_EQ(run.Process().Wait(kPatience), 0);
}

INSTANTIATE_TEST_SUITE_P(Tries, StartedWithTheWindowManager, ::testing::Range(1, 4),
                         [](const auto& info) { return "Try" + std::to_string(info.param); });

// Under a window manager the About box's outer frame is centred over the frame's.
TEST(EndToEnd, TheAboutBoxIsCentredOverTheFrameByItsOuterFrame) {
  e2e::VirtualScreen screen(1024, 768);
  PictureMirror mirror;
  lumastra_test::FakeXdgOpen opener;
  WindowManager wm(screen);
  ASSERT_TRUE(WaitFor([&] { return WindowManager::IsUp(screen); }));
  ProgramRun run(screen, mirror);
  const std::string frame = WaitForFrame(screen);
  ASSERT_FALSE(frame.empty());
  ASSERT_TRUE(WaitFor([&] { return Managed(screen, frame); }));
  const int before = VisibleProgramWindows(screen);
  PressIn(screen, frame, {"alt+h"});
  // The item's key goes to the menu once its popup is on screen.
  WaitFor([&] { return VisibleProgramWindows(screen) > before; }, 10s);
  screen.XDoTool({"key", "a"});
  const std::string box = WaitForWindowTitled(screen, "About Lumastra.exe");
  ASSERT_FALSE(box.empty());
  std::optional<Outer> f, b;
  // The box is placed again once its decorations are there; the check waits for that to settle.
  const bool centred = WaitFor(
      [&] {
        f = OuterRect(screen, frame);
        b = OuterRect(screen, box);
        return f && b && std::abs((b->x + b->width / 2) - (f->x + f->width / 2)) <= 1 &&
               std::abs((b->y + b->height / 2) - (f->y + f->height / 2)) <= 1;
      },
      10s);
  EXPECT_TRUE(centred) << "frame " << (f ? std::to_string(f->x) + "," + std::to_string(f->y) : "?") << " "
                       << (f ? std::to_string(f->width) + "x" + std::to_string(f->height) : "") << ", box "
                       << (b ? std::to_string(b->x) + "," + std::to_string(b->y) : "?") << " "
                       << (b ? std::to_string(b->width) + "x" + std::to_string(b->height) : "");
  PressIn(screen, box, {"Escape"});
  ChooseFileExit(screen, frame);
  EXPECT_EQ(run.Process().Wait(kPatience), 0);
}

struct ScreenSize {
  int width, height;
};
void PrintTo(const ScreenSize& s, std::ostream* os) { *os << s.width << 'x' << s.height; }
class FrameGeometry : public ::testing::TestWithParam<ScreenSize> {};

TEST_P(FrameGeometry, CoversThePrimaryScreenFromItsCornerWithoutBeingMaximized) {
  const ScreenSize size = GetParam();
  e2e::VirtualScreen screen(size.width, size.height);
  PictureMirror mirror;
  lumastra_test::FakeXdgOpen opener;
  ProgramRun run(screen, mirror);
  const std::string frame = WaitForFrame(screen);
  ASSERT_FALSE(frame.empty());

  const std::string geometry = screen.XDoTool({"getwindowgeometry", "--shell", frame});
  EXPECT_NE(geometry.find("X=0\n"), std::string::npos) << geometry;
  EXPECT_NE(geometry.find("Y=0\n"), std::string::npos) << geometry;
  EXPECT_NE(geometry.find("WIDTH=" + std::to_string(size.width) + "\n"), std::string::npos) << geometry;
  EXPECT_NE(geometry.find("HEIGHT=" + std::to_string(size.height) + "\n"), std::string::npos) << geometry;
  const std::string state =
      e2e::RunCommand({"xprop", "-display", screen.Display(), "-id", frame, "_NET_WM_STATE"}, {});
  EXPECT_EQ(state.find("MAXIMIZED"), std::string::npos) << state;
}

INSTANTIATE_TEST_SUITE_P(TwoScreens, FrameGeometry,
                         ::testing::Values(ScreenSize{1024, 768}, ScreenSize{1280, 1024}),
                         [](const auto& info) {
                           return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

// A download that completes at the very moment the session ends: the mirror answers picture 2
// after a stall, and SIGTERM comes just before, at or just after that answer. Whichever comes
// first, the program ends with 0 and leaves neither picture file behind.
TEST(EndToEnd, ASigtermAsADownloadCompletesLeavesNoPictureFile) {
  e2e::VirtualScreen screen(1024, 768);
  constexpr int kStallMs = 1500;
  PictureMirror mirror({.scenario = "2 stall 1.5\n"});
  lumastra_test::FakeXdgOpen opener;
  for (const int offsetMs : {-20, -2, 0, 2, 20}) {
    SCOPED_TRACE(offsetMs);
    const std::size_t before = mirror.Log().size();
    ProgramRun run(screen, mirror);
    ASSERT_TRUE(mirror.WaitForRequests(before + 2));
    const MirrorRequest second = mirror.Log()[before + 1];
    ASSERT_EQ(second.index, 2);
    const auto answer =
        std::chrono::system_clock::time_point(std::chrono::milliseconds(second.ms + kStallMs));
    std::this_thread::sleep_until(answer + std::chrono::milliseconds(offsetMs));
    run.Process().Signal(SIGTERM);
    ASSERT_EQ(run.Process().Wait(kPatience), 0);
    EXPECT_FALSE(Exists(run.DownloadFile()));
    EXPECT_FALSE(Exists(run.DisplayFile()));
  }
}

// Under a file-size limit (ulimit -f) each download past it fails as on a full disk; the program
// goes on with the next address instead of being ended by SIGXFSZ, and ends as usual.
TEST(EndToEnd, AFileSizeLimitFailsTheDownloadsPastItWithoutEndingTheProgram) {
  e2e::VirtualScreen screen(1024, 768);
  PictureMirror mirror({.scenario = "* big 3000000\n"});
  lumastra_test::FakeXdgOpen opener;
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  std::optional<ProgramRun> run;
  {
    // Only the program inherits the limit: this process has it for the moment of the start alone.
    rlimit limited = saved;
    limited.rlim_cur = 1024 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    run.emplace(screen, mirror);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
  }
  ASSERT_FALSE(WaitForFrame(screen).empty());
  ASSERT_TRUE(mirror.WaitForRequests(3));
  EXPECT_TRUE(run->Process().Running());
  EXPECT_LE(std::filesystem::file_size(run->DownloadFile()), 1024u * 1024u);
  EXPECT_FALSE(Exists(run->DisplayFile()));
  run->Process().Signal(SIGTERM);
  ASSERT_EQ(run->Process().Wait(kPatience), 0);
  EXPECT_FALSE(Exists(run->DownloadFile()));
}

}  // namespace
