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
#include <memory>
#include <optional>
#include <sstream>
#include <thread>

#include "fetch/PictureTable.h"
#include "tests/e2e/Desktop.h"
#include "tests/e2e/ShownPicture.h"
#include "tests/support/FakeXdgOpen.h"
#include "tests/support/Mirror.h"
#include "tests/support/Scratch.h"
#include "tools/picture-mirror/SamplePicture.h"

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

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// One run of the program: a scratch cache and config home (so drive C: and the registry are its
// own), the mirror as its proxy, the screen as its display.
class ProgramRun {
 public:
  // prepare runs on the scratch folder before the program starts.
  ProgramRun(const e2e::VirtualScreen& screen, const PictureMirror& mirror,
             std::vector<std::string> args = {}, const std::function<void(ProgramRun&)>& prepare = {})
      : m_scratch(lumastra_test::MakeScratchFolder("lumastra-e2e")) {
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
    m_process = std::make_unique<e2e::Process>(argv, env, OutputFile());
  }
  ~ProgramRun() {
    m_process.reset();
    std::error_code ec;
    std::filesystem::remove_all(m_scratch, ec);
  }

  e2e::Process& Process() { return *m_process; }
  // Just before the program was started: nothing it does can come earlier.
  Clock::time_point Start() const { return m_start; }
  std::string OutputFile() const { return m_scratch + "/output.txt"; }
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

// A picture's coming on screen, as the screenshots bound it: at some moment in (after, by].
struct Appearance {
  int picture = 0;
  Clock::time_point after;
  Clock::time_point by;
};

// Watches the screen until count distinct pictures have come one after another (each told by its
// background among the first `candidates` samples), or the patience runs out. since: when the
// first of them cannot have been there yet.
std::vector<Appearance> WatchPictures(const e2e::VirtualScreen& screen, std::size_t count,
                                      Clock::time_point since, int candidates = 8,
                                      std::chrono::milliseconds patience = kPatience) {
  std::vector<Appearance> seen;
  Clock::time_point lastLook = since;
  WaitFor(
      [&] {
        const Clock::time_point look = Clock::now();
        const int shown = ShownPicture(screen.Grab(), candidates);
        if (shown != 0 && (seen.empty() || seen.back().picture != shown)) {
          seen.push_back({shown, lastLook, Clock::now()});
        }
        lastLook = look;
        return seen.size() >= count;
      },
      patience);
  return seen;
}

std::vector<int> Pictures(const std::vector<Appearance>& seen) {
  std::vector<int> pictures;
  for (const Appearance& a : seen) pictures.push_back(a.picture);
  return pictures;
}

// A window manager of its own on the screen: openbox, ended with the object.
class WindowManager {
 public:
  WindowManager(const e2e::VirtualScreen& screen, const std::string& logFile)
      : m_process({"openbox", "--sm-disable"}, {{"DISPLAY", screen.Display()}}, logFile) {}
  // Whether it has taken over the screen (it names itself on the root window).
  static bool IsUp(const e2e::VirtualScreen& screen) {
    return e2e::RunCommand({"xprop", "-display", screen.Display(), "-root", "_NET_SUPPORTING_WM_CHECK"}, {})
               .find("window id") != std::string::npos;
  }

 private:
  e2e::Process m_process;
};

// What differs between the tests' desktops; the rest is the same for all.
struct Desk {
  int width = 1024;
  int height = 768;
  std::string scenario = {};   // the mirror's from the start
  bool windowManager = false;  // openbox, started before the program
};

// Every test's set-up: a screen, the mirror, the stand-in opener and one run of the program on
// them. A failed test shows what the program wrote.
class EndToEnd : public ::testing::Test {
 protected:
  // The desktop; Start makes the default one when a test has not made its own.
  void MakeDesk(const Desk& desk = {}) {
    m_screen = std::make_unique<e2e::VirtualScreen>(desk.width, desk.height);
    m_mirror = std::make_unique<PictureMirror>(MirrorOptions{.scenario = desk.scenario});
    m_opener = std::make_unique<lumastra_test::FakeXdgOpen>();
    if (desk.windowManager) m_wm = std::make_unique<WindowManager>(*m_screen, m_logs + "/openbox.txt");
  }
  void Start(std::vector<std::string> args = {}, const std::function<void(ProgramRun&)>& prepare = {}) {
    if (!m_screen) MakeDesk();
    m_run = std::make_unique<ProgramRun>(*m_screen, *m_mirror, std::move(args), prepare);
  }
  ~EndToEnd() override {
    m_run.reset();
    m_wm.reset();
    std::error_code ec;
    std::filesystem::remove_all(m_logs, ec);
  }
  void TearDown() override {
    if (!HasFailure() || !m_run || !m_screen) return;
    std::string output = e2e::ReadFile(m_run->OutputFile());
    if (output.size() > 4096) output = "..." + output.substr(output.size() - 4096);
    // Who listens on the screen's display number: its own server alone, or another as well.
    std::string listeners;
    std::istringstream lines(e2e::RunCommand({"ss", "-xlp"}, {}));
    for (std::string line; std::getline(lines, line);) {
      if (line.find("X11-unix/X" + m_screen->Display().substr(1) + " ") != std::string::npos)
        listeners += line + "\n";
    }
    std::printf(
        "the program %s; it wrote:\n%s\nthe screen %s wrote:\n%s\nlistening there:\n%s\nopenbox wrote:\n%s\n",
        m_run->Process().Running() ? "still runs" : "has ended", output.c_str(), m_screen->Display().c_str(),
        m_screen->ServerLog().c_str(), listeners.c_str(), e2e::ReadFile(m_logs + "/openbox.txt").c_str());
  }

  e2e::VirtualScreen& Screen() { return *m_screen; }
  PictureMirror& Mirror() { return *m_mirror; }
  lumastra_test::FakeXdgOpen& Opener() { return *m_opener; }
  ProgramRun& Run() { return *m_run; }
  std::string Frame() { return WaitForFrame(*m_screen); }

 private:
  std::string m_logs = lumastra_test::MakeScratchFolder("lumastra-e2e-logs");
  // Ended in reverse: the program first, the screen last.
  std::unique_ptr<e2e::VirtualScreen> m_screen;
  std::unique_ptr<PictureMirror> m_mirror;
  std::unique_ptr<lumastra_test::FakeXdgOpen> m_opener;
  std::unique_ptr<WindowManager> m_wm;
  std::unique_ptr<ProgramRun> m_run;
};

// At the starting pace (Fast) each picture comes at least a second after the one before, and the
// first at least a second after the start; the table in order.
TEST_F(EndToEnd, FirstPictureAboutASecondAfterStartThenTheTableInOrder) {
  Start();
  ASSERT_FALSE(Frame().empty());
  const std::vector<Appearance> seen = WatchPictures(Screen(), 4, Run().Start());
  ASSERT_EQ(Pictures(seen), (std::vector<int>{1, 2, 3, 4}));
  for (std::size_t i = 0; i < seen.size(); ++i) {
    std::printf("picture %d on screen %.2f to %.2f s after start\n", seen[i].picture,
                Seconds(seen[i].after - Run().Start()), Seconds(seen[i].by - Run().Start()));
  }
  EXPECT_GE(seen[0].by - Run().Start(), 1s);
  for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_GE(seen[i].by - seen[i - 1].after, 1s) << i;
  EXPECT_TRUE(Run().Process().Running());
}

TEST_F(EndToEnd, LeftClickOnThePictureOpensTheWebSiteOnce) {
  Start();
  const std::string frame = Frame();
  ASSERT_FALSE(frame.empty());
  ASSERT_TRUE(WaitFor([&] { return ShownPicture(Screen().Grab()) != 0; }));

  Screen().XDoTool({"mousemove", "--window", frame, "512", "400"});
  Screen().XDoTool({"click", "1"});
  ASSERT_TRUE(Opener().WaitForCalls(1));
  // The program is ended and its openers have finished before the count is read.
  ChooseFileExit(Screen(), frame);
  ASSERT_EQ(Run().Process().Wait(kPatience), 0);
  WaitFor([&] { return e2e::RunCommand({"pgrep", "-f", Opener().Directory()}, {}).empty(); });
  const auto calls = Opener().Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], (std::vector<std::string>{"http://www.lumastra.example/"}));
}

TEST_F(EndToEnd, FileExitEndsWithCodeZeroAndDeletesBothPictureFiles) {
  Start();
  const std::string frame = Frame();
  ASSERT_FALSE(frame.empty());
  // Two pictures shown: both files exist by now (the second download is under way or done).
  ASSERT_TRUE(WaitFor([&] { return ShownPicture(Screen().Grab()) == 2; }));
  ASSERT_TRUE(WaitFor([&] { return Exists(Run().DownloadFile()) && Exists(Run().DisplayFile()); }));

  ChooseFileExit(Screen(), frame);
  ASSERT_EQ(Run().Process().Wait(kPatience), 0);
  EXPECT_FALSE(Exists(Run().DownloadFile()));
  EXPECT_FALSE(Exists(Run().DisplayFile()));
  EXPECT_TRUE(std::filesystem::is_directory(Run().PictureDirectory()));
}

TEST_F(EndToEnd, ExitDuringAStalledDownloadDoesNotWaitForIt) {
  // The first picture never finishes; the mirror holds the connection far longer than the wait.
  MakeDesk({.scenario = "1 stall 3600\n"});
  Start();
  const std::string frame = Frame();
  ASSERT_FALSE(frame.empty());
  ASSERT_TRUE(Mirror().WaitForRequests(1));

  ChooseFileExit(Screen(), frame);
  EXPECT_EQ(Run().Process().Wait(kPatience), 0);
}

TEST_F(EndToEnd, SigtermEndsTheSessionAndDeletesBothPictureFiles) {
  Start();
  ASSERT_FALSE(Frame().empty());
  ASSERT_TRUE(WaitFor([&] { return Exists(Run().DownloadFile()) && Exists(Run().DisplayFile()); }));

  Run().Process().Signal(SIGTERM);
  ASSERT_EQ(Run().Process().Wait(kPatience), 0);
  EXPECT_FALSE(Exists(Run().DownloadFile()));
  EXPECT_FALSE(Exists(Run().DisplayFile()));
}

// A display that goes away (the server ending with the session before any signal arrives) is the
// end of the session too: the files go, the code is 0, and a running download is not waited for.
TEST_F(EndToEnd, TheDisplayGoingAwayEndsTheRunAsTheSessionsEnd) {
  MakeDesk({.scenario = "3 stall 3600\n"});
  Start();
  ASSERT_FALSE(Frame().empty());
  ASSERT_TRUE(WaitFor([&] { return Exists(Run().DownloadFile()) && Exists(Run().DisplayFile()); }));
  ASSERT_TRUE(Mirror().WaitForRequests(3));

  ASSERT_TRUE(Screen().Close());
  ASSERT_EQ(Run().Process().Wait(kPatience), 0);
  EXPECT_FALSE(Exists(Run().DownloadFile()));
  EXPECT_FALSE(Exists(Run().DisplayFile()));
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

TEST_F(EndToEnd, AMissingFileOnTheCommandLineIsReportedInABoxAndNoFrameShows) {
  Start({"/no-such-folder/none.jpg"});
  const std::string box = WaitForWindowTitled(Screen(), "Lumastra");
  ASSERT_FALSE(box.empty());
  EXPECT_TRUE(Screen().XDoTool({"search", "--onlyvisible", "--name", kTitle}).empty());
  PressIn(Screen(), box, {"Return"});
  EXPECT_EQ(Run().Process().Wait(kPatience), 0);
}

struct StartupBox {
  const char* name;
  std::vector<std::string> args;
  int signal;
};
void PrintTo(const StartupBox& b, std::ostream* os) { *os << b.name; }
class SignalDuringStartupBox : public EndToEnd, public ::testing::WithParamInterface<StartupBox> {};

// The session may end while start-up still waits on a message box, before any message loop of
// the program's own: it ends as it does later, with code 0 and without either picture file.
TEST_P(SignalDuringStartupBox, EndsWithCodeZeroAndDeletesBothPictureFiles) {
  Start(GetParam().args, [](ProgramRun& r) {
    std::filesystem::create_directories(r.PictureDirectory());
    std::ofstream(r.DownloadFile()) << "net";
    std::ofstream(r.DisplayFile()) << "gif";
  });
  ASSERT_FALSE(WaitForWindowTitled(Screen(), "Lumastra").empty());
  ASSERT_TRUE(Exists(Run().DownloadFile()) && Exists(Run().DisplayFile()));

  Run().Process().Signal(GetParam().signal);
  ASSERT_EQ(Run().Process().Wait(kPatience), 0);
  EXPECT_FALSE(Exists(Run().DownloadFile()));
  EXPECT_FALSE(Exists(Run().DisplayFile()));
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, SignalDuringStartupBox,
    ::testing::Values(StartupBox{"MissingFileTerm", {"/no-such-folder/none.jpg"}, SIGTERM},
                      StartupBox{"DirectoryHangup", {"/"}, SIGHUP},
                      StartupBox{"UnregisterInterrupt", {"-Unregister"}, SIGINT}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EndToEnd, CtrlSInTheRealSaveAsDialogWritesAnEmptyFile) {
  Start();
  const std::string frame = Frame();
  ASSERT_FALSE(frame.empty());
  PressIn(Screen(), frame, {"ctrl+s"});
  const std::string dialog = WaitForWindowTitled(Screen(), "Save As");
  ASSERT_FALSE(dialog.empty());
  const std::filesystem::path target = Run().PictureDirectory().parent_path() / "saved-by-hand.out";
  // The name box has the focus and holds the proposed name, selected: typing replaces it.
  Screen().XDoTool({"windowfocus", "--sync", dialog});
  Screen().XDoTool({"type", "--delay", "20", target.string()});
  Screen().XDoTool({"key", "Return"});
  ASSERT_TRUE(WaitFor([&] { return Exists(target); }));
  EXPECT_EQ(std::filesystem::file_size(target), 0u);
  ChooseFileExit(Screen(), frame);
  EXPECT_EQ(Run().Process().Wait(kPatience), 0);
}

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

class StartedWithTheWindowManager : public EndToEnd, public ::testing::WithParamInterface<int> {};

// Started at the same moment as the window manager (an autostarted session, a kiosk), the frame
// still reaches the screen, managed, and its outer rectangle is the screen. The race is lost
// only now and then, so the start is tried a few times.
TEST_P(StartedWithTheWindowManager, TheFrameAppearsManagedAndCoversTheScreen) {
  MakeDesk({.windowManager = true});
  Start();
  std::string frame;
  ASSERT_TRUE(WaitFor([&] {
    std::istringstream ids(Screen().XDoTool({"search", "--name", kTitle}));
    ids >> frame;
    return !frame.empty() && Managed(Screen(), frame);
  })) << "frame "
      << frame << " never managed";
  std::optional<Outer> outer;
  ASSERT_TRUE(WaitFor([&] {
    outer = OuterRect(Screen(), frame);
    return outer && outer->x == 0 && outer->y == 0 && outer->width == 1024 && outer->height == 768;
  })) << (outer ? std::to_string(outer->x) + "," + std::to_string(outer->y) + " " +
                      std::to_string(outer->width) + "x" + std::to_string(outer->height)
                : std::string("no frame extents"));
  ChooseFileExit(Screen(), frame);
  EXPECT_EQ(Run().Process().Wait(kPatience), 0);
}

INSTANTIATE_TEST_SUITE_P(Tries, StartedWithTheWindowManager, ::testing::Range(1, 4),
                         [](const auto& info) { return "Try" + std::to_string(info.param); });

// Under a window manager the About box's outer frame is centred over the frame's.
TEST_F(EndToEnd, TheAboutBoxIsCentredOverTheFrameByItsOuterFrame) {
  MakeDesk({.windowManager = true});
  ASSERT_TRUE(WaitFor([&] { return WindowManager::IsUp(Screen()); }));
  Start();
  const std::string frame = Frame();
  ASSERT_FALSE(frame.empty());
  ASSERT_TRUE(WaitFor([&] { return Managed(Screen(), frame); }));
  const int before = VisibleProgramWindows(Screen());
  PressIn(Screen(), frame, {"alt+h"});
  // The item's key goes to the menu once its popup is on screen.
  WaitFor([&] { return VisibleProgramWindows(Screen()) > before; }, 10s);
  Screen().XDoTool({"key", "a"});
  const std::string box = WaitForWindowTitled(Screen(), "About Lumastra.exe");
  ASSERT_FALSE(box.empty());
  std::optional<Outer> f, b;
  // The box is placed again once its decorations are there; the check waits for that to settle.
  const bool centred = WaitFor(
      [&] {
        f = OuterRect(Screen(), frame);
        b = OuterRect(Screen(), box);
        return f && b && std::abs((b->x + b->width / 2) - (f->x + f->width / 2)) <= 1 &&
               std::abs((b->y + b->height / 2) - (f->y + f->height / 2)) <= 1;
      },
      10s);
  EXPECT_TRUE(centred) << "frame " << (f ? std::to_string(f->x) + "," + std::to_string(f->y) : "?") << " "
                       << (f ? std::to_string(f->width) + "x" + std::to_string(f->height) : "") << ", box "
                       << (b ? std::to_string(b->x) + "," + std::to_string(b->y) : "?") << " "
                       << (b ? std::to_string(b->width) + "x" + std::to_string(b->height) : "");
  PressIn(Screen(), box, {"Escape"});
  ChooseFileExit(Screen(), frame);
  EXPECT_EQ(Run().Process().Wait(kPatience), 0);
}

struct ScreenSize {
  int width, height;
};
void PrintTo(const ScreenSize& s, std::ostream* os) { *os << s.width << 'x' << s.height; }
class FrameGeometry : public EndToEnd, public ::testing::WithParamInterface<ScreenSize> {};

TEST_P(FrameGeometry, CoversThePrimaryScreenFromItsCornerWithoutBeingMaximized) {
  const ScreenSize size = GetParam();
  MakeDesk({.width = size.width, .height = size.height});
  Start();
  const std::string frame = Frame();
  ASSERT_FALSE(frame.empty());

  const std::string geometry = Screen().XDoTool({"getwindowgeometry", "--shell", frame});
  EXPECT_NE(geometry.find("X=0\n"), std::string::npos) << geometry;
  EXPECT_NE(geometry.find("Y=0\n"), std::string::npos) << geometry;
  EXPECT_NE(geometry.find("WIDTH=" + std::to_string(size.width) + "\n"), std::string::npos) << geometry;
  EXPECT_NE(geometry.find("HEIGHT=" + std::to_string(size.height) + "\n"), std::string::npos) << geometry;
  const std::string state =
      e2e::RunCommand({"xprop", "-display", Screen().Display(), "-id", frame, "_NET_WM_STATE"}, {});
  EXPECT_EQ(state.find("MAXIMIZED"), std::string::npos) << state;
}

INSTANTIATE_TEST_SUITE_P(TwoScreens, FrameGeometry,
                         ::testing::Values(ScreenSize{1024, 768}, ScreenSize{1280, 1024}),
                         [](const auto& info) {
                           return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

// Medium's interval on the real clock: with Medium chosen before any picture could come, the
// first step after it is followed by the next no sooner than ten seconds later. Every download
// fails until the command has been handled, so the first step comes after it whatever the
// machine's speed.
TEST_F(EndToEnd, AtMediumThePictureAfterTheFirstComesTenSecondsLater) {
  MakeDesk({.scenario = "* status 404\n"});
  Start();
  const std::string frame = Frame();
  ASSERT_FALSE(frame.empty());
  ASSERT_TRUE(Mirror().WaitForRequests(1));
  // Speed is the menu after File; Medium its second item.
  const int before = VisibleProgramWindows(Screen());
  PressIn(Screen(), frame, {"alt+f"});
  ASSERT_TRUE(WaitFor([&] { return VisibleProgramWindows(Screen()) > before; }, 10s));
  for (const char* key : {"Right", "Down", "Return"}) Screen().XDoTool({"key", key});
  // The command is handled as the popup goes, before any picture can have been fetched.
  ASSERT_TRUE(WaitFor([&] { return VisibleProgramWindows(Screen()) == before; }, 10s));
  Mirror().SetScenario("");
  const Clock::time_point released = Clock::now();
  // Whichever picture the worker had got to comes first, then its successor; within less than
  // Slow's minute, so the item chosen was Medium.
  const std::vector<Appearance> seen = WatchPictures(Screen(), 2, released, kPictureCount, 50s);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].picture, NextPictureIndex(seen[0].picture));
  std::printf("picture %d, then %d %.2f to %.2f s later\n", seen[0].picture, seen[1].picture,
              Seconds(seen[1].after - seen[0].by), Seconds(seen[1].by - seen[0].after));
  EXPECT_GE(seen[1].by - seen[0].after, 10s);
}

// The show goes on behind an open menu and behind the Open and Save As dialogs.
struct OpenOverTheShow {
  const char* name;
  const char* keys;
  const char* title;  // the dialog's; null for a menu's popup
};
void PrintTo(const OpenOverTheShow& o, std::ostream* os) { *os << o.name; }
class ShowGoesOn : public EndToEnd, public ::testing::WithParamInterface<OpenOverTheShow> {};

TEST_P(ShowGoesOn, WhileItIsOpen) {
  Start();
  const std::string frame = Frame();
  ASSERT_FALSE(frame.empty());
  ASSERT_TRUE(WaitFor([&] { return ShownPicture(Screen().Grab()) != 0; }));
  const int before = VisibleProgramWindows(Screen());
  PressIn(Screen(), frame, {GetParam().keys});
  std::string dialog;
  ASSERT_TRUE(WaitFor([&] {
    if (GetParam().title) dialog = WaitForWindowTitled(Screen(), GetParam().title);
    return GetParam().title ? !dialog.empty() : VisibleProgramWindows(Screen()) > before;
  }));
  const int open = VisibleProgramWindows(Screen());
  const std::vector<Appearance> seen = WatchPictures(Screen(), 3, Clock::now(), 8, 30s);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[1].picture, seen[0].picture + 1);
  EXPECT_EQ(seen[2].picture, seen[1].picture + 1);
  EXPECT_EQ(VisibleProgramWindows(Screen()), open) << "it was closed meanwhile";
}

INSTANTIATE_TEST_SUITE_P(Open, ShowGoesOn,
                         ::testing::Values(OpenOverTheShow{"FileMenu", "alt+f", nullptr},
                                           OpenOverTheShow{"OpenDialog", "ctrl+o", "Open"},
                                           OpenOverTheShow{"SaveAsDialog", "ctrl+s", "Save As"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A display file that an earlier run left behind is never shown: the first picture of a run is
// the one its first download brought, however long that takes.
TEST_F(EndToEnd, ADisplayFileOfAnEarlierRunIsNeverShown) {
  // Picture 1 comes only after three ticks of the pace timer.
  MakeDesk({.scenario = "1 stall 3\n"});
  Start({}, [](ProgramRun& r) {
    std::filesystem::create_directories(r.PictureDirectory());
    std::ofstream(r.DisplayFile(), std::ios::binary) << mirror::EncodeSamplePicture(5);
  });
  ASSERT_FALSE(Frame().empty());
  const std::vector<Appearance> seen = WatchPictures(Screen(), 2, Run().Start());
  EXPECT_EQ(Pictures(seen), (std::vector<int>{1, 2}));
}

// A download that completes at the very moment the session ends: the mirror answers picture 2
// after a stall, and SIGTERM comes just before, at or just after that answer. Whichever comes
// first, the program ends with 0 and leaves neither picture file behind.
TEST(SessionEndEndToEnd, ASigtermAsADownloadCompletesLeavesNoPictureFile) {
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
TEST(SessionEndEndToEnd, AFileSizeLimitFailsTheDownloadsPastItWithoutEndingTheProgram) {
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
  // Each attempt makes the download file afresh, so between two it may be missing for a moment.
  std::error_code missing;
  const auto size = std::filesystem::file_size(run->DownloadFile(), missing);
  EXPECT_TRUE(missing || size <= 1024u * 1024u) << size;
  EXPECT_FALSE(Exists(run->DisplayFile()));
  run->Process().Signal(SIGTERM);
  ASSERT_EQ(run->Process().Wait(kPatience), 0);
  EXPECT_FALSE(Exists(run->DownloadFile()));
}

}  // namespace
