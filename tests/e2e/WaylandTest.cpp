// The real lumastra binary on a Wayland compositor of its own (weston, headless), its requests to
// the compositor traced by the Wayland client library itself (WAYLAND_DEBUG).

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "tests/e2e/Desktop.h"
#include "tests/support/Mirror.h"
#include "tests/support/Scratch.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using e2e::WaitFor;

// The name of the program's desktop entry: packaging holds exactly one.
std::string DesktopEntryName() {
  // Stays empty when the folder holds no .desktop file; the test stops on that, since an empty
  // name would make its search meaningless.
  std::string name;
  for (const auto& e : fs::directory_iterator(fs::path(LUMASTRA_SOURCE_ROOT) / "packaging")) {
    if (e.path().extension() == ".desktop") {
      if (!name.empty()) throw std::runtime_error("more than one desktop entry");
      // stem() drops only the last extension, so a dotted name such as a.b.c.desktop gives a.b.c,
      // which is the whole id to compare.
      name = e.path().stem().string();
    }
  }
  return name;
}

TEST(Wayland, TheWindowsAppIdIsTheDesktopEntrysName) {
  const std::string entry = DesktopEntryName();
  ASSERT_FALSE(entry.empty());

  // 0700: also the compositor's runtime directory.
  const fs::path scratch = lumastra_test::MakeScratchFolder("lumastra-wayland");
  const std::string socket = "lumastra-test";
  e2e::Process compositor({"weston", "--backend=headless-backend.so", "--socket=" + socket, "--idle-time=0"},
                          {{"XDG_RUNTIME_DIR", scratch.string()}}, (scratch / "weston.txt").string());
  // The socket appears in the runtime directory once the compositor has set it up. A program
  // started sooner could find no display to connect to.
  ASSERT_TRUE(WaitFor([&] { return fs::exists(scratch / socket); })) << e2e::ReadFile(scratch / "weston.txt");

  PictureMirror mirror;
  e2e::Process program({LUMASTRA_PATH},
                       {{"XDG_RUNTIME_DIR", scratch.string()},
                        {"WAYLAND_DISPLAY", socket},
                        {"QT_QPA_PLATFORM", "wayland"},
                        {"WAYLAND_DEBUG", "client"},
                        {"XDG_CACHE_HOME", (scratch / "cache").string()},
                        {"XDG_CONFIG_HOME", (scratch / "config").string()},
                        {"http_proxy", mirror.ProxyUrl()},
                        {"https_proxy", mirror.ProxyUrl()},
                        {"no_proxy", ""}},
                       (scratch / "program.txt").string());
  const fs::path trace = scratch / "program.txt";
  // The trace grows while the program runs, so the file is read afresh on each poll. A timeout is
  // only an EXPECT, so the test still goes on to stop both processes.
  EXPECT_TRUE(WaitFor([&] {
    return e2e::ReadFile(trace).find("xdg_toplevel@") != std::string::npos &&
           e2e::ReadFile(trace).find(".set_app_id(") != std::string::npos;
  }));
  const std::string text = e2e::ReadFile(trace);
  EXPECT_NE(text.find(".set_app_id(\"" + entry + "\")"), std::string::npos);
  // Together with the check above, this passes only while the desktop entry's name differs from
  // the plain lumastra.
  EXPECT_EQ(text.find(".set_app_id(\"lumastra\")"), std::string::npos);

  // The program is stopped while its compositor still runs, so the status 0 is its answer to
  // SIGTERM and not to a lost display.
  program.Signal(SIGTERM);
  EXPECT_EQ(program.Wait(60s), 0);
  compositor.Signal(SIGTERM);
  compositor.Wait(10s);
  std::error_code ec;
  fs::remove_all(scratch, ec);
}

}  // namespace
