// The real lumastra binary under real X11 window managers on Xvfb: i3 (tiling: it gives the frame
// a size of its own and refuses the frame's request for another), jwm (a tray at the bottom that
// the work area leaves out) and GNOME Shell on X11 (a top bar, windows placed below it). Whatever
// rectangle the manager gives the frame, the picture is whole in it, in its proportions and
// centred, at start and after the frame's size changes.

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/Desktop.h"
#include "tests/e2e/OnScreen.h"

namespace {

namespace fs = std::filesystem;
using e2e::WaitFor;

// How the frame's size changes in the test: i3 halves its tile for a second window; jwm takes the
// size another client asks for; GNOME Shell maximizes a window as large as its work area, and
// Super+Down gives it a smaller size of the shell's choosing.
enum class Resize { SecondWindow, AskedSize, Unmaximize };

struct Manager {
  const char* name;
  const char* program;
  int width, height;  // the screen
  Resize resize;
};

void PrintTo(const Manager& m, std::ostream* os) { *os << m.name; }

// A manager running on screen, with a scratch folder of its own for its home, runtime directory
// and configuration (i3's, with a bar that shows no status; GNOME Shell's session bus, which stands in for
// the system bus too: the shell only needs to reach one).
class RunningManager {
 public:
  RunningManager(const Manager& manager, const e2e::VirtualScreen& screen, const fs::path& scratch)
      : m_name(manager.program), m_screen(screen) {
    const fs::path home = scratch / "manager";
    fs::create_directories(home);
    fs::permissions(home, fs::perms::owner_all, fs::perm_options::replace);
    e2e::Environment env{{"DISPLAY", screen.Display()},
                         {"HOME", home.string()},
                         {"XDG_RUNTIME_DIR", home.string()},
                         {"XDG_CONFIG_HOME", (home / "config").string()},
                         {"XDG_CACHE_HOME", (home / "cache").string()},
                         {"XDG_DATA_HOME", (home / "data").string()},
                         {"NO_AT_BRIDGE", "1"}};
    std::vector<std::string> argv{manager.program};
    if (m_name == "i3") {
      const fs::path config = home / "i3.conf";
      // The bar takes the bottom of the screen, so the tile is smaller than what the frame asks.
      std::ofstream(config)
          << "# i3 config file (v4)\nfont pango:monospace 8\nbar {\n  status_command exec cat\n}\n";
      argv = {"i3", "-c", config.string()};
    } else if (m_name == "gnome-shell") {
      const std::string bus = "unix:path=" + (home / "bus").string();
      m_bus = std::make_unique<e2e::Process>(
          std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--address=" + bus},
          e2e::Environment{}, (home / "bus.txt").string());
      WaitFor([&] { return e2e::Exists(home / "bus"); });
      env.emplace_back("DBUS_SESSION_BUS_ADDRESS", bus);
      env.emplace_back("DBUS_SYSTEM_BUS_ADDRESS", bus);
      argv = {"gnome-shell", "--x11", "--replace"};
    }
    m_log = home / "manager.txt";
    m_process = std::make_unique<e2e::Process>(argv, env, m_log.string());
  }

  // Managing windows, with its panel (if any) in place.
  bool Ready() const {
    return WaitFor([&] {
      const std::string root = Root({"_NET_SUPPORTING_WM_CHECK", "_NET_WORKAREA"});
      if (root.find("window id #") == std::string::npos) return false;
      if (m_name == "i3") return !m_screen.XDoTool({"search", "--class", "i3bar"}).empty();
      // The panel's room is out of the work area: "0, 0, W, H" no longer.
      const std::string whole =
          "= 0, 0, " + std::to_string(m_screen.Width()) + ", " + std::to_string(m_screen.Height());
      return root.find("_NET_WORKAREA(CARDINAL)") != std::string::npos &&
             root.find(whole) == std::string::npos;
    });
  }
  std::string Log() const { return e2e::ReadFile(m_log); }

 private:
  std::string Root(const std::vector<std::string>& properties) const {
    std::vector<std::string> argv{"xprop", "-root"};
    argv.insert(argv.end(), properties.begin(), properties.end());
    return e2e::RunCommand(argv, {{"DISPLAY", m_screen.Display()}});
  }

  std::string m_name;
  const e2e::VirtualScreen& m_screen;
  std::unique_ptr<e2e::Process> m_bus;
  std::unique_ptr<e2e::Process> m_process;
  fs::path m_log;
};

// The first row of the pane: the first below the menu bar (light) at the window's left edge.
int PaneTop(const e2e::Screenshot& window) {
  for (int y = 0; y < window.height; ++y) {
    const e2e::Rgb p = window.At(0, y);
    if (p.r < 160 || p.g < 160) return y;
  }
  return window.height;
}

struct Fit {
  e2e::Rect window;
  std::optional<e2e::Box> box;
  int paneTop = 0;
  // The border whole in the pane, 4:3, centred both ways and touching two opposite sides of it.
  bool Holds() const {
    if (!box) return false;
    const int left = box->left, right = window.width - 1 - box->right;
    const int top = box->top - paneTop, bottom = window.height - 1 - box->bottom;
    const bool proportions = std::abs(3 * box->Width() - 4 * box->Height()) <= 7;
    const bool centred = std::abs(left - right) <= 1 && std::abs(top - bottom) <= 1;
    const bool fills = left + right <= 4 || top + bottom <= 4;  // the fit rounds down by a pixel or two
    return top >= 0 && proportions && centred && fills;
  }
};

std::ostream& operator<<(std::ostream& out, const Fit& f) {
  out << "window " << f.window << ", pane from y " << f.paneTop << ", ";
  if (!f.box) return out << "no whole border";
  return out << "border " << f.box->Width() << "x" << f.box->Height() << "+" << f.box->left << "+"
             << f.box->top;
}

// The last reading before the deadline, when the fit never held: what the test failed on.
Fit AwaitFit(const e2e::VirtualScreen& screen, const std::string& frame) {
  Fit fit;
  WaitFor([&] {
    Fit now;
    now.window = e2e::WindowGeometry(screen, frame);
    const e2e::Screenshot shot = e2e::Crop(screen.Grab(), now.window);
    if (now.window.width <= 0 || shot.rgb.empty()) return false;  // a command cut short by the deadline
    now.box = e2e::WholeBorder(shot);
    now.paneTop = PaneTop(shot);
    fit = now;
    return fit.Holds();
  });
  return fit;
}

class UnderWindowManager : public ::testing::TestWithParam<Manager> {};

TEST_P(UnderWindowManager, ThePictureIsWholeAndCentredInTheFrameAtStartAndAfterAResize) {
  const Manager& manager = GetParam();
  if (!e2e::Installed(manager.program)) GTEST_SKIP() << manager.program << " is not installed";
  e2e::Show show(e2e::WriteBorderedPicture);
  e2e::VirtualScreen screen(manager.width, manager.height);
  RunningManager running(manager, screen, show.Scratch());
  ASSERT_TRUE(running.Ready()) << running.Log();
  show.Start(screen.Env());
  const std::string frame = e2e::WaitForFrame(screen);
  ASSERT_FALSE(frame.empty()) << e2e::ReadFile(show.Output());
  // GNOME Shell starts in its overview, where windows are shown small.
  if (std::string(manager.program) == "gnome-shell") screen.XDoTool({"key", "Escape"});

  const Fit start = AwaitFit(screen, frame);
  EXPECT_TRUE(start.Holds()) << start;
  // Every part of the frame on the screen.
  EXPECT_GE(start.window.y, 0);
  EXPECT_LE(start.window.y + start.window.height, manager.height) << start;

  std::unique_ptr<e2e::Process> other;
  switch (manager.resize) {
    case Resize::SecondWindow:
      other = std::make_unique<e2e::Process>(std::vector<std::string>{"xmessage", "another window"},
                                             screen.Env());
      break;
    case Resize::AskedSize:
      screen.XDoTool({"windowsize", frame, "700", "450"});
      break;
    case Resize::Unmaximize:
      screen.XDoTool({"windowactivate", "--sync", frame, "key", "super+Down"});
      break;
  }
  ASSERT_TRUE(WaitFor([&] {
    const int width = e2e::WindowGeometry(screen, frame).width;
    return width > 0 && width < start.window.width - 100;
  })) << e2e::WindowGeometry(screen, frame);
  const Fit resized = AwaitFit(screen, frame);
  EXPECT_TRUE(resized.Holds()) << resized;

  show.Program().Signal(SIGTERM);
  EXPECT_EQ(show.Program().Wait(e2e::kPatience), 0) << e2e::ReadFile(show.Output());
}

INSTANTIATE_TEST_SUITE_P(Managers, UnderWindowManager,
                         ::testing::Values(Manager{"i3", "i3", 1366, 768, Resize::SecondWindow},
                                           Manager{"jwm", "jwm", 1024, 768, Resize::AskedSize},
                                           Manager{"gnome_shell", "gnome-shell", 1280, 800,
                                                   Resize::Unmaximize}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
