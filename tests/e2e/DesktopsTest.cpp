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
#include "tests/support/Mirror.h"
#include "tests/support/TestPictures.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using e2e::WaitFor;

constexpr char kTitle[] = "Lumastra - click any image for web site";

bool Exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

// One show: a scratch folder (the mirror's pictures, the program's cache and config homes, the
// compositor's runtime directory), the mirror serving the pictures in it, the program started on
// the display that env names.
class Show {
 public:
  // picture writes the one picture the mirror serves for every index.
  explicit Show(const std::function<bool(const std::string&)>& picture, const std::string& scenario = "") {
    char pattern[] = "/tmp/lumastra-desktops-XXXXXX";
    const char* made = ::mkdtemp(pattern);  // 0700: fit for a runtime directory too
    if (!made) throw std::runtime_error("mkdtemp failed");
    m_scratch = made;
    fs::create_directories(m_scratch / "pictures");
    if (!picture((m_scratch / "pictures" / "picture.jpg").string())) throw std::runtime_error("picture");
    m_mirror = std::make_unique<PictureMirror>(
        MirrorOptions{.scenario = scenario, .dir = (m_scratch / "pictures").string()});
  }
  ~Show() {
    m_program.reset();
    m_mirror.reset();
    std::error_code ec;
    fs::remove_all(m_scratch, ec);
  }

  void Start(e2e::Environment env) {
    env.emplace_back("XDG_CACHE_HOME", (m_scratch / "cache").string());
    env.emplace_back("XDG_CONFIG_HOME", (m_scratch / "config").string());
    env.emplace_back("http_proxy", m_mirror->ProxyUrl());
    env.emplace_back("https_proxy", m_mirror->ProxyUrl());
    env.emplace_back("no_proxy", "");
    m_program =
        std::make_unique<e2e::Process>(std::vector<std::string>{LUMASTRA_PATH}, env, Output().string());
  }

  const fs::path& Scratch() const { return m_scratch; }
  fs::path Output() const { return m_scratch / "output.txt"; }
  e2e::Process& Program() { return *m_program; }
  const PictureMirror& Mirror() const { return *m_mirror; }
  fs::path DownloadFile() const { return m_scratch / "cache/lumastra/drive_c/temp/Lum-net.jpg"; }
  fs::path DisplayFile() const { return m_scratch / "cache/lumastra/drive_c/temp/Lum-gif.jpg"; }
  bool PictureFilesGone() const { return !Exists(DownloadFile()) && !Exists(DisplayFile()); }

 private:
  fs::path m_scratch;
  std::unique_ptr<PictureMirror> m_mirror;
  std::unique_ptr<e2e::Process> m_program;
};

// A picture with a red border 4 pixels wide around a grey inside.
bool WriteBorderedPicture(const std::string& path) {
  constexpr int kW = 400, kH = 300, kBorder = 4;
  return WriteTestJpeg(path, kW, kH, [](int x, int y) {
    const bool border = x < kBorder || y < kBorder || x >= kW - kBorder || y >= kH - kBorder;
    return border ? TestRgb{255, 0, 0} : TestRgb{128, 128, 128};
  });
}

bool IsRed(const e2e::Rgb& p) { return p.r > 200 && p.g < 70 && p.b < 70; }

struct Box {
  int left = 0, top = 0, right = -1, bottom = -1;  // inclusive
  int Width() const { return right - left + 1; }
  int Height() const { return bottom - top + 1; }
};

// The smallest box around every red pixel of the shot, and whether each of its four edges is a
// red line nearly all along: a border cut off by the edge of the output, or hidden under a panel,
// leaves an edge that only the two other borders cross.
std::optional<Box> WholeBorder(const e2e::Screenshot& shot) {
  Box box{shot.width, shot.height, -1, -1};
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      if (!IsRed(shot.At(x, y))) continue;
      box.left = std::min(box.left, x);
      box.right = std::max(box.right, x);
      box.top = std::min(box.top, y);
      box.bottom = std::max(box.bottom, y);
    }
  }
  if (box.right < 0) return std::nullopt;
  auto rowRed = [&](int y) {
    int n = 0;
    for (int x = box.left; x <= box.right; ++x) n += IsRed(shot.At(x, y));
    return n * 100 >= box.Width() * 95;
  };
  auto columnRed = [&](int x) {
    int n = 0;
    for (int y = box.top; y <= box.bottom; ++y) n += IsRed(shot.At(x, y));
    return n * 100 >= box.Height() * 95;
  };
  if (!rowRed(box.top) || !rowRed(box.bottom) || !columnRed(box.left) || !columnRed(box.right))
    return std::nullopt;
  return box;
}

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

bool Installed(const std::string& program) {
  return e2e::RunCommand({"sh", "-c", "command -v \"$0\"", program}, {}).find(program) != std::string::npos;
}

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

// The frame's window once it is on screen; empty if it never shows.
std::string WaitForFrame(const e2e::VirtualScreen& screen) {
  std::string id;
  WaitFor([&] {
    std::istringstream ids(screen.XDoTool({"search", "--onlyvisible", "--name", kTitle}));
    ids >> id;
    return !id.empty();
  });
  return id;
}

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

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Rect& r) {
  return out << r.width << "x" << r.height << "+" << r.x << "+" << r.y;
}

Rect WindowGeometry(const e2e::VirtualScreen& screen, const std::string& window) {
  Rect r;
  std::istringstream text(screen.XDoTool({"getwindowgeometry", "--shell", window}));
  for (std::string line; std::getline(text, line);) {
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq);
    const int value = std::atoi(line.c_str() + eq + 1);
    if (key == "X") r.x = value;
    if (key == "Y") r.y = value;
    if (key == "WIDTH") r.width = value;
    if (key == "HEIGHT") r.height = value;
  }
  return r;
}

// The part of a shot inside rect.
e2e::Screenshot Crop(const e2e::Screenshot& shot, const Rect& rect) {
  e2e::Screenshot part;
  part.width = rect.width;
  part.height = rect.height;
  for (int y = rect.y; y < rect.y + rect.height; ++y) {
    for (int x = rect.x; x < rect.x + rect.width; ++x) {
      const e2e::Rgb p = shot.At(x, y);
      part.rgb.insert(part.rgb.end(), {static_cast<std::uint8_t>(p.r), static_cast<std::uint8_t>(p.g),
                                       static_cast<std::uint8_t>(p.b)});
    }
  }
  return part;
}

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
