// The picture pane moved from a screen of Qt's own scale to one that Qt scales by 2 (the offscreen
// platform's screens, one of 96 and one of 192 dots an inch): its size in device pixels doubles, and
// the picture is fitted to it again.
#include <stdlib.h>

#include <QScreen>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "tests/slideshow/ShowHarness.h"
#include "tests/support/QtTestMain.h"
#include "tests/support/Scratch.h"

namespace {
using namespace lumastra_test;

// The offscreen platform reads its screens from a file named on the platform's name, once, when
// the test main makes the application. The file lives in a scratch folder of the test's own, made
// only when the tests run.
std::string g_configFolder;
std::string ConfigFile() { return g_configFolder + "/screens.json"; }

void ConfigurePlainAndScaled() {
  g_configFolder = MakeScratchFolder("lumastra-moved-pane");
  std::ofstream(ConfigFile()) << R"({"screens": [
      {"name": "plain", "x": 0, "y": 0, "width": 800, "height": 600, "logicalDpi": 96, "logicalBaseDpi": 96},
      {"name": "scaled", "x": 800, "y": 0, "width": 800, "height": 600, "logicalDpi": 192, "logicalBaseDpi": 96}]})";
  ::setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + ConfigFile()).c_str(), 1);
}
const BeforeTheApplication g_plainAndScaled(&ConfigurePlainAndScaled);

TEST(MovedPane, OnAScreenOfAnotherScaleThePaneIsFittedToItsNewDevicePixels) {
  ASSERT_FALSE(g_configFolder.empty());
  std::error_code ec;
  std::filesystem::remove_all(g_configFolder, ec);  // read once, when the application was made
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
