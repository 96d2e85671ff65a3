// The one-program lock on drive C: is this process's alone: no child it starts, by whatever road,
// holds it after the program has ended.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/win/Files.h"
#include "platform/win/Instance.h"
#include "tests/support/ChildDescriptors.h"

namespace {

TEST(DriveClaim, NoChildInheritsTheLock) {
  std::filesystem::create_directories(platform::DriveCDirectory());  // in the test's scratch home
  const std::vector<std::string> before = lumastra_test::WhatAPlainChildInherits();
  ASSERT_EQ(platform::ClaimDriveC(), platform::DriveClaim::claimed);
  EXPECT_EQ(lumastra_test::WhatAPlainChildInherits(), before);
}

}  // namespace
