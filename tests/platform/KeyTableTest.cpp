/*
 * Checks both directions of the key table: from a Qt key and keypad flag to a virtual key, and
 * from a virtual key back to that pair. The parameterised rows pin single answers of the first
 * direction, the loop shows that it undoes the second, and the last test pins the keypad flags of
 * the second. In either direction 0 means that there is no counterpart.
 */
#include <gtest/gtest.h>

#include "platform/afx/private/KeyTable.h"

namespace {

using platform::QtKeyFromVirtualKey;
using platform::VirtualKeyFromQt;

struct QtToVirtual {
  const char* name;
  int key;
  // Qt uses one key code for a digit on the main row and on the keypad, so for Key_7 this flag
  // alone decides between '7' and VK_NUMPAD0 + 7.
  bool keypad;
  UINT vk;
};

class KeyTableFromQt : public testing::TestWithParam<QtToVirtual> {};

TEST_P(KeyTableFromQt, GivesTheVirtualKey) {
  EXPECT_EQ(VirtualKeyFromQt(GetParam().key, GetParam().keypad), GetParam().vk);
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyTableFromQt,
                         testing::Values(QtToVirtual{"letter", Qt::Key_Q, false, 'Q'},
                                         QtToVirtual{"digit", Qt::Key_7, false, '7'},
                                         QtToVirtual{"keypad_digit", Qt::Key_7, true, VK_NUMPAD0 + 7},
                                         QtToVirtual{"last_function_key", Qt::Key_F24, false, VK_F1 + 23},
                                         QtToVirtual{"backtab", Qt::Key_Backtab, false, VK_TAB},
                                         QtToVirtual{"keypad_enter", Qt::Key_Enter, true, VK_RETURN},
                                         QtToVirtual{"plus", Qt::Key_Plus, false, VK_OEM_PLUS},
                                         QtToVirtual{"keypad_plus", Qt::Key_Plus, true, VK_ADD},
                                         QtToVirtual{"keypad_period", Qt::Key_Period, true, VK_DECIMAL},
                                         QtToVirtual{"slash_either_side", Qt::Key_Slash, false, VK_DIVIDE},
                                         QtToVirtual{"unknown", Qt::Key_yen, false, 0}),
                         [](const testing::TestParamInfo<QtToVirtual>& info) {
                           return std::string(info.param.name);
                         });

// Every virtual key an accelerator can name comes back from the Qt key it is given, so an
// accelerator works on exactly the keys that reach windows as key messages.
TEST(KeyTable, EveryVirtualKeyRoundTripsThroughItsQtKey) {
  int known = 0;
  for (UINT vk = 1; vk < 256; ++vk) {
    const platform::QtKey qt = QtKeyFromVirtualKey(vk);
    if (!qt.key) continue;
    ++known;
    // Two virtual keys given the same Qt key and flag would fail here, since the way back can
    // return only one of them.
    EXPECT_EQ(VirtualKeyFromQt(qt.key, qt.keypad), vk) << "virtual key " << vk;
  }
  // Untranslated values are skipped above, so an empty table would pass the loop; at least 70
  // translated keys are required.
  EXPECT_GE(known, 26 + 10 + 10 + 24);
}

TEST(KeyTable, KeypadCopiesSayKeypad) {
  EXPECT_TRUE(QtKeyFromVirtualKey(VK_NUMPAD0).keypad);
  EXPECT_TRUE(QtKeyFromVirtualKey(VK_SUBTRACT).keypad);
  EXPECT_FALSE(QtKeyFromVirtualKey('0').keypad);
  EXPECT_FALSE(QtKeyFromVirtualKey(VK_INSERT).keypad);
  // Key_Return and the keypad's Key_Enter both become VK_RETURN, so the way back has to settle on
  // one.
  EXPECT_EQ(QtKeyFromVirtualKey(VK_RETURN).key, Qt::Key_Return);
  EXPECT_EQ(QtKeyFromVirtualKey(0xFF).key, 0);
}

}  // namespace
