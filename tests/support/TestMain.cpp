// GoogleTest's main for the test programs without a QApplication, in a scratch home.

#include <gtest/gtest.h>

#include "tests/support/ScratchHome.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!GTEST_FLAG_GET(list_tests)) lumastra_test::UseScratchHome();
  return RUN_ALL_TESTS();
}
