// The picture pane moved from a screen of Qt's own scale to one that Qt scales by 2 (the offscreen
// platform's screens, one of 96 and one of 192 dots an inch): its size in device pixels doubles, and
// the picture is fitted to it again.
#include <stdlib.h>
#include <unistd.h>

#include <QScreen>
#include <QTest>
#include <cstdio>
#include <fstream>

#include "tests/slideshow/ShowHarness.h"

namespace {
using namespace lumastra_test;

std::string ConfigFile() { return "/tmp/lumastra-moved-pane-" + std::to_string(::getpid()) + ".json"; }

// Read when the test main makes the application, after this has run.
const bool g_configured = [] {
  std::ofstream(ConfigFile()) << R"({"screens": [
      {"name": "plain", "x": 0, "y": 0, "width": 800, "height": 600, "logicalDpi": 96, "logicalBaseDpi": 96},
      {"name": "scaled", "x": 800, "y": 0, "width": 800, "height": 600, "logicalDpi": 192, "logicalBaseDpi": 96}]})";
  return ::setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + ConfigFile()).c_str(), 1) == 0;
}();

TEST(MovedPane, OnAScreenOfAnotherScaleThePaneIsFittedToItsNewDevicePixels) {
  ASSERT_TRUE(g_configured);
  std::remove(ConfigFile().c_str());  // read once, when the application was made
  ASSERT_EQ(QGuiApplication::screens().size(), 2);
  ASSERT_EQ(QGuiApplication::screens()[1]->devicePixelRatio(), 2.0);

  ShowHarness show{480, 320};
  show.View().MoveWindow(0, 0, 400, 240, TRUE);
  Pump();
  CRect pane;
  show.Pane().GetClientRect(&pane);
  ASSERT_EQ(pane, CRect(0, 0, 400, 240));

  QWidget* top = show.PaneWidget()->window();
  top->move(900, 50);
  ASSERT_TRUE(QTest::qWaitFor([&] { return show.PaneWidget()->devicePixelRatioF() == 2.0; }));
  Pump();
  show.Pane().GetClientRect(&pane);
  EXPECT_EQ(pane, CRect(0, 0, 800, 480));
}

}  // namespace
