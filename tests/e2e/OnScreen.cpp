/*
 * Sets up one run of the program against a picture mirror and measures what reaches the screen.
 * Show makes a scratch folder and a mirror over the picture in it, then Start launches the program
 * with that mirror as its proxy; Program may be used only after Start, as it dereferences the
 * process pointer. The free functions take a test from the frame's window id to its rectangle, to
 * the matching part of a screenshot, and to the red border found there.
 */
#include "tests/e2e/OnScreen.h"

#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "tests/support/TestPictures.h"

namespace e2e {

namespace fs = std::filesystem;

// The error_code overload makes a path that cannot be examined count as absent instead of
// throwing.
bool Exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

bool Installed(const std::string& program) {
  // The name goes in as $0, so the shell never parses it as part of the command text.
  return RunCommand({"sh", "-c", "command -v \"$0\"", program}, {}).find(program) != std::string::npos;
}

Show::Show(const std::function<bool(const std::string&)>& picture, const std::string& scenario) {
  // In /tmp itself rather than TMPDIR: sway, run as nobody when the tests run as root, must reach
  // its runtime directory inside, through every folder above it.
  char pattern[] = "/tmp/lumastra-desktops-XXXXXX";
  const char* made = ::mkdtemp(pattern);  // 0700: fit for a runtime directory too
  if (!made) throw std::runtime_error("mkdtemp failed");
  m_scratch = made;
  fs::create_directories(m_scratch / "pictures");
  if (!picture((m_scratch / "pictures" / "picture.jpg").string())) throw std::runtime_error("picture");
  m_mirror = std::make_unique<PictureMirror>(
      MirrorOptions{.scenario = scenario, .dir = (m_scratch / "pictures").string()});
}

Show::~Show() {
  // The program goes first because it fetches through the mirror, and the folder last because both
  // use it. The error code keeps a failed removal from throwing out of the destructor.
  m_program.reset();
  m_mirror.reset();
  std::error_code ec;
  fs::remove_all(m_scratch, ec);
}

void Show::Start(Environment env) {
  // DownloadFile and DisplayFile look below this same cache folder, so the two must change
  // together.
  env.emplace_back("XDG_CACHE_HOME", (m_scratch / "cache").string());
  env.emplace_back("XDG_CONFIG_HOME", (m_scratch / "config").string());
  env.emplace_back("http_proxy", m_mirror->ProxyUrl());
  env.emplace_back("https_proxy", m_mirror->ProxyUrl());
  env.emplace_back("no_proxy", "");
  m_program = std::make_unique<Process>(std::vector<std::string>{LUMASTRA_PATH}, env, Output().string());
}

bool WriteBorderedPicture(const std::string& path) {
  constexpr int kW = 400, kH = 300, kBorder = 4;
  return WriteTestJpeg(path, kW, kH, [](int x, int y) {
    const bool border = x < kBorder || y < kBorder || x >= kW - kBorder || y >= kH - kBorder;
    return border ? TestRgb{255, 0, 0} : TestRgb{128, 128, 128};
  });
}

namespace {
// The margins leave room for colours shifted by JPEG coding; the grey inside, at 128, stays well
// below the red threshold.
bool IsRed(const Rgb& p) { return p.r > 200 && p.g < 70 && p.b < 70; }
}  // namespace

std::optional<Box> WholeBorder(const Screenshot& shot) {
  // Starts inside out, so the first red pixel sets all four sides and a right still at -1 means
  // none was found.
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
    // With a box 400 wide, 380 red pixels are enough, while a row crossed only by two 4 pixel side
    // borders has 8 and fails.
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

std::ostream& operator<<(std::ostream& out, const Rect& r) {
  return out << r.width << "x" << r.height << "+" << r.x << "+" << r.y;
}

std::string WaitForFrame(const VirtualScreen& screen) {
  std::string id;
  WaitFor([&] {
    std::istringstream ids(screen.XDoTool({"search", "--onlyvisible", "--name", kFrameTitle}));
    ids >> id;
    return !id.empty();
  });
  return id;
}

// xwininfo, not xdotool: under a window manager that reparents, xdotool counts the frame's offset
// twice in the position.
Rect WindowGeometry(const VirtualScreen& screen, const std::string& window) {
  Rect r;
  std::istringstream text(RunCommand({"xwininfo", "-id", window}, {{"DISPLAY", screen.Display()}}));
  for (std::string line; std::getline(text, line);) {
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    // The indent is cut off and the whole key compared, so a line such as "Relative upper-left X"
    // is not taken for the absolute one.
    const std::string key = line.substr(line.find_first_not_of(' '), colon - line.find_first_not_of(' '));
    const int value = std::atoi(line.c_str() + colon + 1);
    if (key == "Absolute upper-left X") r.x = value;
    if (key == "Absolute upper-left Y") r.y = value;
    if (key == "Width") r.width = value;
    if (key == "Height") r.height = value;
  }
  return r;
}

Screenshot Crop(const Screenshot& shot, const Rect& rect) {
  // Clamps to the shot: x -10 with width 100 gives columns 0 to 89.
  const int left = std::max(rect.x, 0), top = std::max(rect.y, 0);
  const int right = std::min(rect.x + rect.width, shot.width),
            bottom = std::min(rect.y + rect.height, shot.height);
  Screenshot part;
  // A rectangle wholly outside would give a negative size; it becomes 0 and no pixels are copied.
  part.width = std::max(right - left, 0);
  part.height = std::max(bottom - top, 0);
  for (int y = top; y < bottom; ++y) {
    for (int x = left; x < right; ++x) {
      const Rgb p = shot.At(x, y);
      part.rgb.insert(part.rgb.end(), {static_cast<std::uint8_t>(p.r), static_cast<std::uint8_t>(p.g),
                                       static_cast<std::uint8_t>(p.b)});
    }
  }
  return part;
}

}  // namespace e2e
