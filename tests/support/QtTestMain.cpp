#include "tests/support/QtTestMain.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <optional>

#include "tests/support/ScratchHome.h"

namespace lumastra_test {
namespace {
void (*g_prepare)() = nullptr;
}  // namespace

BeforeTheApplication::BeforeTheApplication(void (*prepare)()) { g_prepare = prepare; }

}  // namespace lumastra_test

// Windows need a QApplication; tests run on the offscreen platform unless told otherwise. A mere
// listing of the tests (what test discovery runs at every build) makes none.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  lumastra_test::UseScratchHome();
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  if (lumastra_test::g_prepare) lumastra_test::g_prepare();
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
