// The real lumastra binary on the desktops a user may have: a screen that Qt scales, a Wayland
// compositor (weston and sway, headless), the Qt platforms without a window system, a primary
// screen that changes under the show, another window taking the focus, and a window that another
// client destroys. Every run has a scratch folder of its own and the picture mirror as its proxy,
// serving pictures that the test makes.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/Desktop.h"
#include "tests/e2e/OnScreen.h"
#include "tests/support/TestPictures.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using e2e::Box;
using e2e::Crop;
using e2e::Exists;
using e2e::Installed;
using e2e::Rect;
using e2e::Show;
using e2e::WaitFor;
using e2e::WaitForFrame;
using e2e::WholeBorder;
using e2e::WindowGeometry;
using e2e::WriteBorderedPicture;

// A Wayland compositor of the test's own, headless, and pictures of its output.
class Compositor {
 public:
  virtual ~Compositor() = default;
  virtual e2e::Environment Env() const = 0;
  virtual bool Ready() = 0;
  virtual std::optional<e2e::Screenshot> Grab() = 0;
  e2e::Process& Process() { return *m_process; }

 protected:
  // A PNG as three bytes a pixel, through ImageMagick.
  static std::optional<e2e::Screenshot> ReadPng(const fs::path& png) {
    std::istringstream size(e2e::RunCommand({"identify", "-format", "%w %h", png.string()}, {}));
    e2e::Screenshot shot;
    if (!(size >> shot.width >> shot.height)) return std::nullopt;
    const std::string raw = e2e::RunCommand({"convert", png.string(), "-depth", "8", "rgb:-"}, {});
    if (raw.size() != static_cast<std::size_t>(shot.width) * shot.height * 3) return std::nullopt;
    shot.rgb.assign(raw.begin(), raw.end());
    return shot;
  }
  std::unique_ptr<e2e::Process> m_process;
};

// weston's desktop shell with its panel, 1024 x 768; --debug lets weston-screenshooter read it.
class Weston : public Compositor {
 public:
  explicit Weston(fs::path runtime) : m_runtime(std::move(runtime)) {
    m_process = std::make_unique<e2e::Process>(
        std::vector<std::string>{"weston", "--backend=headless-backend.so", "--use-pixman", "--debug",
                                 "--socket=" + kSocket, "--idle-time=0", "--width=1024", "--height=768"},
        e2e::Environment{{"XDG_RUNTIME_DIR", m_runtime.string()}}, (m_runtime / "weston.txt").string());
  }
  e2e::Environment Env() const override {
    return {{"XDG_RUNTIME_DIR", m_runtime.string()},
            {"WAYLAND_DISPLAY", kSocket},
            {"QT_QPA_PLATFORM", "wayland"}};
  }
  bool Ready() override { return Exists(m_runtime / kSocket); }
  std::optional<e2e::Screenshot> Grab() override {
    const fs::path folder = m_runtime / "shots";
    std::error_code ec;
    fs::remove_all(folder, ec);
    fs::create_directories(folder);
    e2e::RunCommand({"sh", "-c", "cd \"$0\" && exec weston-screenshooter", folder.string()}, Env());
    for (const auto& e : fs::directory_iterator(folder)) return ReadPng(e.path());
    return std::nullopt;
  }

 private:
  static inline const std::string kSocket = "lumastra-weston";
  fs::path m_runtime;
};

// sway, tiling, on wlroots' headless back end; grim reads its output. sway refuses to run as root:
// a test run by root starts it as nobody, in a runtime directory of nobody's.
class Sway : public Compositor {
 public:
  explicit Sway(const fs::path& scratch) : m_runtime(scratch / "sway") {
    fs::create_directories(m_runtime);
    fs::permissions(m_runtime, fs::perms::owner_all, fs::perm_options::replace);
    const fs::path config = m_runtime / "sway.conf";
    std::ofstream(config) << "output HEADLESS-1 resolution 1024x768\n";
    std::vector<std::string> argv{"sway", "--config", config.string()};
    if (::geteuid() == 0) {
      // nobody passes through the scratch folder to its own, and reads nothing else in it.
      fs::permissions(scratch, fs::perms::group_exec | fs::perms::others_exec, fs::perm_options::add);
      constexpr uid_t kNobody = 65534;
      for (const fs::path& p : {m_runtime, config}) {
        if (::chown(p.c_str(), kNobody, kNobody) != 0) throw std::runtime_error("chown failed");
      }
      argv.insert(argv.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    }
    m_process = std::make_unique<e2e::Process>(argv,
                                               e2e::Environment{{"XDG_RUNTIME_DIR", m_runtime.string()},
                                                                {"HOME", m_runtime.string()},
                                                                {"WLR_BACKENDS", "headless"},
                                                                {"WLR_LIBINPUT_NO_DEVICES", "1"},
                                                                {"WLR_RENDERER", "pixman"},
                                                                {"WAYLAND_DISPLAY", ""},
                                                                {"DISPLAY", ""}},
                                               (scratch / "sway.txt").string());
  }
  e2e::Environment Env() const override {
    return {{"XDG_RUNTIME_DIR", m_runtime.string()},
            {"WAYLAND_DISPLAY", Socket()},
            {"QT_QPA_PLATFORM", "wayland"}};
  }
  bool Ready() override { return !Socket().empty(); }
  std::optional<e2e::Screenshot> Grab() override {
    const fs::path png = m_runtime / "shot.png";
    std::error_code ec;
    fs::remove(png, ec);
    e2e::RunCommand({"grim", png.string()}, Env());
    return Exists(png) ? ReadPng(png) : std::nullopt;
  }

 private:
  // sway picks its socket's name itself: wayland-N in the runtime directory.
  std::string Socket() const {
    for (const auto& e : fs::directory_iterator(m_runtime)) {
      const std::string name = e.path().filename().string();
      if (name.rfind("wayland-", 0) == 0 && name.find('.') == std::string::npos) return name;
    }
    return "";
  }
  fs::path m_runtime;
};

// A screenshot of a Wayland output may show the frame before the picture is in it; the border is
// awaited whole.
std::optional<Box> AwaitWholeBorder(Compositor& compositor) {
  std::optional<Box> box;
  WaitFor([&] {
    const std::optional<e2e::Screenshot> shot = compositor.Grab();
    box = shot ? WholeBorder(*shot) : std::nullopt;
    return box.has_value();
  });
  return box;
}

class OnWayland : public ::testing::TestWithParam<std::string> {};

TEST_P(OnWayland, EveryPixelOfThePictureIsOnTheOutputAndTheCompositorsEndEndsTheShow) {
  const std::string name = GetParam();
  if (!Installed(name) || (name == "sway" && !Installed("grim"))) GTEST_SKIP() << name << " is not installed";
  Show show(WriteBorderedPicture);
  std::unique_ptr<Compositor> compositor;
  if (name == "weston") {
    compositor = std::make_unique<Weston>(show.Scratch());
  } else {
    if (::geteuid() == 0 && !Installed("setpriv")) GTEST_SKIP() << "sway does not run as root";
    compositor = std::make_unique<Sway>(show.Scratch());
  }
  ASSERT_TRUE(WaitFor([&] { return compositor->Ready(); }));
  show.Start(compositor->Env());

  const std::optional<Box> box = AwaitWholeBorder(*compositor);
  ASSERT_TRUE(box.has_value()) << e2e::ReadFile(show.Output());
  // The fit fills the room's width or its height (400 x 300 into about 1024 x 700).
  EXPECT_GT(box->Height(), 600);
  ASSERT_TRUE(WaitFor([&] { return Exists(show.DisplayFile()); }));

  compositor->Process().Signal(SIGTERM);
  EXPECT_EQ(show.Program().Wait(e2e::kPatience), 0) << e2e::ReadFile(show.Output());
  EXPECT_TRUE(show.PictureFilesGone());
  // Said once, whichever of Qt's threads found the connection gone first.
  const std::string output = e2e::ReadFile(show.Output());
  const std::string broke = "The Wayland connection broke";
  const auto first = output.find(broke);
  EXPECT_TRUE(first == std::string::npos || output.find(broke, first + 1) == std::string::npos) << output;
}

INSTANTIATE_TEST_SUITE_P(Compositors, OnWayland, ::testing::Values("weston", "sway"));

class OnPlatform : public ::testing::TestWithParam<std::string> {};

// Without a window system there is no native interface to ask; the show runs all the same (it
// steps on: the third picture is asked for once two were shown, seconds after the frame's own
// checks have run) and a signal ends it as anywhere.
TEST_P(OnPlatform, TheShowRunsAndEndsOnASignal) {
  Show show(WriteBorderedPicture);
  show.Start({{"QT_QPA_PLATFORM", GetParam()}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
  ASSERT_TRUE(show.Mirror().WaitForRequests(3)) << e2e::ReadFile(show.Output());
  ASSERT_TRUE(WaitFor([&] { return Exists(show.DisplayFile()); }));
  ASSERT_TRUE(show.Program().Running());
  show.Program().Signal(SIGTERM);
  EXPECT_EQ(show.Program().Wait(e2e::kPatience), 0) << e2e::ReadFile(show.Output());
  EXPECT_TRUE(show.PictureFilesGone());
}

INSTANTIATE_TEST_SUITE_P(WithoutAWindowSystem, OnPlatform, ::testing::Values("offscreen", "minimal"));

class OnPlatformThatCannotStart : public ::testing::TestWithParam<std::string> {};

// A framebuffer without its device (linuxfb starts with no screen, eglfs gives up): one line, code
// 1, and nothing made in the user's folders.
TEST_P(OnPlatformThatCannotStart, TheProgramSaysSoInOneLineAndEndsWithOne) {
  Show show(WriteBorderedPicture);
  show.Start({{"QT_QPA_PLATFORM", GetParam() + ":fb=/dev/lumastra-no-such-device"},
              {"QT_QPA_EGLFS_INTEGRATION", "none"},
              {"DISPLAY", ""},
              {"WAYLAND_DISPLAY", ""}});
  EXPECT_EQ(show.Program().Wait(e2e::kPatience), 1);
  EXPECT_EQ(e2e::ReadFile(show.Output()), "lumastra: cannot open display (Qt platform " + GetParam() +
                                              ":fb=/dev/lumastra-no-such-device)\n");
  EXPECT_FALSE(Exists(show.Scratch() / "cache"));
  EXPECT_FALSE(Exists(show.Scratch() / "config"));
}

INSTANTIATE_TEST_SUITE_P(Framebuffers, OnPlatformThatCannotStart, ::testing::Values("linuxfb", "eglfs"));

// Scaled by 2 the two ways desktops do it: Qt's own variable, or the X resource that sets the
// screen's resolution to 192 dots an inch.
class ScaledScreen : public ::testing::TestWithParam<std::string> {};

TEST_P(ScaledScreen, APictureThatFitsIsShownOnePicturePixelToOneScreenPixel) {
  // One-pixel columns, white and black. At a scale of 2 the pane is 1024 device pixels wide, so
  // this picture fits at 100 %; fitted at Qt's 512 it would be drawn at 50 % and doubled, and
  // every other column would be lost.
  constexpr int kW = 1020, kH = 300;
  Show show([](const std::string& path) {
    return WriteTestJpeg(path, kW, kH, [](int x, int) {
      const unsigned char v = x % 2 == 0 ? 255 : 0;
      return TestRgb{v, v, v};
    });
  });
  e2e::VirtualScreen screen(1024, 768);
  e2e::Environment env = screen.Env();
  if (GetParam() == "QT_SCALE_FACTOR") {
    env.emplace_back("QT_SCALE_FACTOR", "2");
  } else {
    const fs::path resources = show.Scratch() / "resources";
    std::ofstream(resources) << "Xft.dpi: 192\n";
    const e2e::Environment display{{"DISPLAY", screen.Display()}};
    ASSERT_TRUE(WaitFor([&] {
      e2e::RunCommand({"xrdb", "-nocpp", "-merge", resources.string()}, display);
      return e2e::RunCommand({"xrdb", "-query"}, display).find("192") != std::string::npos;
    }));
  }
  show.Start(env);
  ASSERT_FALSE(WaitForFrame(screen).empty());

  // The longest run of pixels in one row each of which differs from its left neighbour, white
  // against black.
  auto longestAlternation = [](const e2e::Screenshot& shot) {
    int best = 0;
    for (int y = 0; y < shot.height; y += 4) {
      int run = 0;
      for (int x = 1; x < shot.width; ++x) {
        const int a = shot.At(x - 1, y).g, b = shot.At(x, y).g;
        run = (std::abs(a - b) > 128) ? run + 1 : 0;
        best = std::max(best, run);
      }
    }
    return best;
  };
  int longest = 0;
  WaitFor([&] {
    longest = longestAlternation(screen.Grab());
    return longest >= kW - 1;
  });
  EXPECT_GE(longest, kW - 1);
  show.Program().Signal(SIGTERM);
  EXPECT_EQ(show.Program().Wait(e2e::kPatience), 0);
}

INSTANTIATE_TEST_SUITE_P(ByTwo, ScaledScreen, ::testing::Values("QT_SCALE_FACTOR", "XftDpi"));

TEST(ChangingScreen, TheFrameFollowsThePrimaryScreenAndThePictureIsFittedAgain) {
  Show show(WriteBorderedPicture);
  e2e::VirtualScreen screen(1600, 1200);
  show.Start(screen.Env());
  const std::string frame = WaitForFrame(screen);
  ASSERT_FALSE(frame.empty());
  EXPECT_TRUE(WaitFor([&] {
    return WindowGeometry(screen, frame) == Rect{0, 0, 1600, 1200};
  })) << WindowGeometry(screen, frame);

  // RandR monitors on the one output: a smaller primary one at the top left, then another made
  // primary to the right of it and lower down.
  const e2e::Environment display{{"DISPLAY", screen.Display()}};
  for (const auto& [monitor, rect] :
       {std::pair{"*small", Rect{0, 0, 800, 600}}, std::pair{"*other", Rect{900, 500, 640, 480}}}) {
    SCOPED_TRACE(monitor);
    const std::string geometry = std::to_string(rect.width) + "/200x" + std::to_string(rect.height) +
                                 "/150+" + std::to_string(rect.x) + "+" + std::to_string(rect.y);
    e2e::RunCommand({"xrandr", "--setmonitor", monitor, geometry, "none"}, display);
    EXPECT_TRUE(WaitFor([&] { return WindowGeometry(screen, frame) == rect; }))
        << WindowGeometry(screen, frame);
    // The picture fills the new frame's width or height, whole.
    std::optional<Box> box;
    WaitFor([&] {
      box = WholeBorder(Crop(screen.Grab(), rect));
      return box && (box->Width() >= rect.width - 2 || box->Height() >= rect.height - 60);
    });
    ASSERT_TRUE(box.has_value());
    EXPECT_TRUE(box->Width() >= rect.width - 2 || box->Height() >= rect.height - 60)
        << box->Width() << "x" << box->Height();
  }
  show.Program().Signal(SIGTERM);
  EXPECT_EQ(show.Program().Wait(e2e::kPatience), 0);
}

// Whether one of the frame's menus is open: the program has two windows on screen.
bool MenuIsOpen(const e2e::VirtualScreen& screen) {
  std::istringstream ids(screen.XDoTool({"search", "--onlyvisible", "--class", "lumastra"}));
  int n = 0;
  for (std::string id; ids >> id;) ++n;
  return n >= 2;
}

// The user's own size and place: a display change leaves them be. The program has handled the
// change once it has taken a key pressed after it (the X server delivers both in order): Alt+F
// opens the File menu only then.
TEST(ChangingScreen, AFrameTheUserSizedStaysWhereTheUserPutIt) {
  Show show(WriteBorderedPicture);
  e2e::VirtualScreen screen(1600, 1200);
  show.Start(screen.Env());
  const std::string frame = WaitForFrame(screen);
  ASSERT_FALSE(frame.empty());
  ASSERT_TRUE(WaitFor([&] { return WindowGeometry(screen, frame) == Rect{0, 0, 1600, 1200}; }));
  const Rect own{100, 100, 600, 400};
  screen.XDoTool({"windowsize", frame, "600", "400"});
  screen.XDoTool({"windowmove", frame, "100", "100"});
  ASSERT_TRUE(WaitFor([&] { return WindowGeometry(screen, frame) == own; })) << WindowGeometry(screen, frame);

  e2e::RunCommand({"xrandr", "--setmonitor", "*small", "800/200x600/150+0+0", "none"},
                  {{"DISPLAY", screen.Display()}});
  screen.XDoTool({"windowfocus", "--sync", frame, "key", "alt+f"});
  ASSERT_TRUE(WaitFor([&] { return MenuIsOpen(screen); }));
  EXPECT_EQ(WindowGeometry(screen, frame), own);
  screen.XDoTool({"key", "Escape"});  // the menu goes, and with it what it covered
  // The picture fits the user's size.
  std::optional<Box> box;
  EXPECT_TRUE(WaitFor([&] {
    box = WholeBorder(Crop(screen.Grab(), own));
    return box && box->Height() >= 340;
  }));
  show.Program().Signal(SIGTERM);
  EXPECT_EQ(show.Program().Wait(e2e::kPatience), 0);
}

// With no window manager to hand the keyboard back, the frame takes it again when the Open dialog
// closes, and its menus answer the keyboard.
TEST(Focus, TheFrameHasTheKeyboardAgainAfterTheOpenDialogWithoutAWindowManager) {
  Show show(WriteBorderedPicture);
  e2e::VirtualScreen screen(1024, 768);
  show.Start(screen.Env());
  const std::string frame = WaitForFrame(screen);
  ASSERT_FALSE(frame.empty());
  auto focused = [&] {
    std::istringstream id(screen.XDoTool({"getwindowfocus"}));
    std::string window;
    id >> window;
    return window;
  };
  ASSERT_TRUE(WaitFor([&] { return focused() == frame; })) << focused();
  screen.XDoTool({"key", "ctrl+o"});
  std::string dialog;
  ASSERT_TRUE(WaitFor([&] {
    std::istringstream ids(screen.XDoTool({"search", "--onlyvisible", "--name", "^Open$"}));
    return static_cast<bool>(ids >> dialog) && focused() == dialog;
  }));
  screen.XDoTool({"key", "Escape"});
  EXPECT_TRUE(WaitFor([&] { return focused() == frame; })) << focused();
  screen.XDoTool({"key", "alt+f"});
  EXPECT_TRUE(WaitFor([&] { return MenuIsOpen(screen); }));
  show.Program().Signal(SIGTERM);
  EXPECT_EQ(show.Program().Wait(e2e::kPatience), 0);
}

TEST(Activation, ThePaneHasTheKeysAgainAfterAnotherWindowWasActive) {
  // Wider than ten panes: at the 10 % floor it has a horizontal bar, and the arrow keys move it
  // while the pane has the keyboard focus. A grey ramp, so that any move shows. Every picture
  // after the first stalls, so no new load puts the scroll position back meanwhile.
  constexpr int kW = 16000, kH = 500;
  Show show(
      [](const std::string& path) {
        return WriteTestJpeg(path, kW, kH, [](int x, int) {
          const auto v = static_cast<unsigned char>(x * 255 / kW);
          return TestRgb{v, v, v};
        });
      },
      "* stall 600\n1 picture\n");
  e2e::VirtualScreen screen(1024, 768);
  show.Start(screen.Env());
  const std::string frame = WaitForFrame(screen);
  ASSERT_FALSE(frame.empty());
  ASSERT_TRUE(WaitFor([&] { return Exists(show.DisplayFile()); }));

  // The row in the middle of the drawn picture (50 pixels high, centred above the bar).
  auto pictureRow = [&](const e2e::Screenshot& shot) {
    std::vector<int> row;
    for (int y = shot.height / 2 - 10; y < shot.height / 2 + 10 && row.empty(); ++y) {
      int lit = 0;
      for (int x = 0; x < shot.width; ++x) lit += shot.At(x, y).g > 8;
      if (lit < shot.width / 2) continue;
      for (int x = 0; x < shot.width; ++x) row.push_back(shot.At(x, y).g);
    }
    return row;
  };
  std::vector<int> before;
  ASSERT_TRUE(WaitFor([&] { return !(before = pictureRow(screen.Grab())).empty(); }));

  e2e::Process other({"xmessage", "-name", "other", "another window"}, screen.Env());
  std::string otherId;
  ASSERT_TRUE(WaitFor([&] {
    std::istringstream ids(screen.XDoTool({"search", "--onlyvisible", "--classname", "other"}));
    return static_cast<bool>(ids >> otherId);
  }));
  screen.XDoTool({"windowfocus", "--sync", otherId});
  screen.XDoTool({"windowfocus", "--sync", frame});
  for (int i = 0; i < 5; ++i) screen.XDoTool({"key", "Right"});

  std::vector<int> after;
  EXPECT_TRUE(WaitFor([&] {
    after = pictureRow(screen.Grab());
    return !after.empty() && after != before;
  }));
  show.Program().Signal(SIGTERM);
  EXPECT_EQ(show.Program().Wait(e2e::kPatience), 0);
}

TEST(DestroyedFrame, AFrameThatAnotherClientDestroysEndsTheSessionAsAClose) {
  Show show(WriteBorderedPicture);
  e2e::VirtualScreen screen(1024, 768);
  show.Start(screen.Env());
  const std::string frame = WaitForFrame(screen);
  ASSERT_FALSE(frame.empty());
  ASSERT_TRUE(WaitFor([&] { return Exists(show.DisplayFile()); }));

  screen.XDoTool({"windowclose", frame});
  EXPECT_EQ(show.Program().Wait(e2e::kPatience), 0) << e2e::ReadFile(show.Output());
  EXPECT_TRUE(show.PictureFilesGone());
}

}  // namespace
