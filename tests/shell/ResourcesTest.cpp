// The program's resource script as the platform finds it by id.
#include <gtest/gtest.h>

#include <QSet>
#include <string>
#include <vector>

#include "platform/afx/ResourceImages.h"
#include "platform/afx/Resources.h"
#include "platform/afx/String.h"
#include "resources/Resource.h"
#include "resources/Resources.h"

namespace {

// The tests look resources up by number through the platform's finder functions and compare them
// with tables written out here, so a changed id, text or order in the script has to be changed in
// the matching table as well. Registration runs once, before the first test of the suite, and the
// tests only read what it registered.
class ResourcesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterLumastraResources(); }
};

// A menu as lines "popup/item=command", so the whole tree compares in one go.
void Flatten(std::span<const MenuItemResource> items, const std::string& path,
             std::vector<std::string>& out) {
  // Walks the tree depth first. A popup adds no line of its own, only its text as a prefix for the
  // items below it, so "E&xit" under "&File" becomes "&File/E&xit=57665". An item with nonzero
  // flags gets " flags" at the end, so a plain expected line also says that the item has none;
  // flags on a popup are not recorded.
  for (const auto& item : items) {
    const std::string name = path + (item.IsSeparator() ? std::string("-") : std::string(item.text));
    if (item.IsPopup())
      Flatten(item.items, name + "/", out);
    else
      out.push_back(name + "=" + std::to_string(item.command) + (item.flags ? " flags" : ""));
  }
}

TEST_F(ResourcesTest, MainMenuIsFileSpeedHelp) {
  const MenuResource* menu = platform::FindMenuResource(IDR_MAINFRAME);
  ASSERT_NE(menu, nullptr);
  std::vector<std::string> lines;
  Flatten(menu->items, "", lines);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "&File/E&xit=57665",
                       "Speed/Slow=32773",
                       "Speed/Medium=32774",
                       "Speed/Fast=32775",
                       "&Help/Web Site=32771",
                       "&Help/&About Lumastra...=32772",
                   }));
}

TEST_F(ResourcesTest, MainAcceleratorsAreVirtualKeys) {
  const AcceleratorTableResource* table = platform::FindAcceleratorResource(IDR_MAINFRAME);
  ASSERT_NE(table, nullptr);
  struct Expected {
    BYTE modifiers;
    WORD key;
    WORD command;
  };
  // The order counts, since entries are compared index by index. Several keys may share a command:
  // 57643 is on Ctrl+Z and again on Alt with key 0x08.
  const Expected expected[] = {
      {FCONTROL, 'N', 57600}, {FCONTROL, 'O', 57601},  {FCONTROL, 'S', 57603}, {FCONTROL, 'Z', 57643},
      {FCONTROL, 'X', 57635}, {FCONTROL, 'C', 57634},  {FCONTROL, 'V', 57637}, {FALT, 0x08, 57643},
      {FSHIFT, 0x2E, 57635},  {FCONTROL, 0x2D, 57634}, {FSHIFT, 0x2D, 57637},  {0, 0x75, 57680},
      {FSHIFT, 0x75, 57681},
  };
  // Must stop the test on a mismatch, because the loop indexes the table by the length of the
  // expected list.
  ASSERT_EQ(table->entries.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    // An exact comparison: an extra modifier fails as much as a missing one, and the entry with
    // modifiers 0 must carry FVIRTKEY alone.
    EXPECT_EQ(table->entries[i].flags, FVIRTKEY | expected[i].modifiers);
    EXPECT_EQ(table->entries[i].key, expected[i].key);
    EXPECT_EQ(table->entries[i].command, expected[i].command);
  }
}

TEST_F(ResourcesTest, ProgramStrings) {
  CString title, app;
  ASSERT_TRUE(title.LoadString(IDR_MAINFRAME));
  // One string holds seven fields separated by newlines. The framework picks a field by its
  // position, so the empty ones must stay in place.
  EXPECT_EQ(title,
            "Lumastra - click any image for web site\n\nLumast\n\n\nLumastra.Document\nLumast Document");
  ASSERT_TRUE(app.LoadString(57344));
  EXPECT_EQ(app, "Lumastra");
  CString none;
  EXPECT_FALSE(none.LoadString(4242));
}

// The standard prompts and indicators: each id is there, with the text it must have where the
// text is fixed, and as "status text\ntooltip" for the commands.
TEST_F(ResourcesTest, StandardPromptAndIndicatorStrings) {
  std::vector<UINT> prompts;
  // Both ends are included: 57600 to 57604 adds five ids.
  auto range = [&](UINT first, UINT last) {
    for (UINT id = first; id <= last; ++id) prompts.push_back(id);
  };
  range(57600, 57604);
  range(57632, 57637);
  range(57640, 57644);
  for (UINT id : {57653u, 57664u, 57665u, 57680u, 57681u}) prompts.push_back(id);
  for (UINT id : prompts) {
    const char* text = platform::FindStringResource(id);
    // Ends the test on a missing id, since building a std::string from a null pointer below is
    // undefined.
    ASSERT_NE(text, nullptr) << id;
    EXPECT_NE(std::string(text).find('\n'), std::string::npos) << id;
  }
  for (UINT id = 57616; id <= 57631; ++id)
    EXPECT_STREQ(platform::FindStringResource(id), "Open this document") << id;
  EXPECT_STREQ(platform::FindStringResource(57345), "Ready");
  const char* indicators[] = {"EXT", "CAP", "NUM", "SCRL", "OVR", "REC"};
  for (UINT i = 0; i < 6; ++i) EXPECT_STREQ(platform::FindStringResource(59136 + i), indicators[i]);
  for (UINT id : {61184u, 61185u, 61186u, 61187u, 61188u, 61189u, 61190u, 61202u, 61203u})
    EXPECT_NE(platform::FindStringResource(id), nullptr) << id;
}

TEST_F(ResourcesTest, VersionBlock) {
  const VersionResource* version = platform::FindVersionResource();
  ASSERT_NE(version, nullptr);
  // The numbers are repeated as text under FileVersion and ProductVersion below, so a new version
  // means changing both forms.
  EXPECT_EQ(std::vector<WORD>(version->fileVersion, version->fileVersion + 4),
            (std::vector<WORD>{3, 1, 0, 0}));
  EXPECT_EQ(std::vector<WORD>(version->productVersion, version->productVersion + 4),
            (std::vector<WORD>{3, 1, 0, 0}));
  EXPECT_EQ(version->fileFlagsMask, 0x3Fu);
  EXPECT_EQ(version->fileFlags, 0u);
  EXPECT_EQ(version->fileOS, VOS__WINDOWS32);
  EXPECT_EQ(version->fileType, VFT_APP);
  EXPECT_EQ(version->fileSubtype, 0u);
  // The name is the language and the code page in hexadecimal, so it must agree with the two
  // translation fields: 0409 is 0x0409, and 04b0 is 1200.
  EXPECT_STREQ(version->stringTableName, "040904b0");
  EXPECT_EQ(version->translationLanguage, 0x0409);
  EXPECT_EQ(version->translationCodePage, 1200);
  const std::pair<const char*, const char*> strings[] = {
      {"Comments", "Downloads and displays pictures of Velmora"},
      {"CompanyName", "the Lumastra authors"},
      {"FileDescription", "Velmora image viewer"},
      {"FileVersion", "3, 1, 0, 0"},
      {"InternalName", "Lumastra"},
      {"LegalCopyright", "Copyright (C) the Lumastra authors"},
      {"LegalTrademarks", ""},
      {"OriginalFilename", "Lumastra.EXE"},
      {"PrivateBuild", ""},
      {"ProductName", "Velmora image viewer"},
      {"ProductVersion", "3, 1, 0, 0"},
      {"SpecialBuild", ""},
  };
  // The equal count, together with finding each of the twelve different keys, leaves no room for
  // an additional entry.
  ASSERT_EQ(version->strings.size(), std::size(strings));
  for (const auto& [key, value] : strings) EXPECT_STREQ(platform::FindVersionString(key), value) << key;
  EXPECT_EQ(platform::FindVersionString("NoSuchKey"), nullptr);
}

// Both icons carry a 32x32 and a 16x16 image of at most 16 colours, transparency counted as one.
TEST_F(ResourcesTest, IconsHaveTwoSixteenColourSizes) {
  for (UINT id : {UINT{IDR_MAINFRAME}, UINT{IDI_SPARE}}) {
    const IconResource* icon = platform::FindIconResource(id);
    ASSERT_NE(icon, nullptr) << id;
    ASSERT_EQ(icon->images.size(), 2u) << id;
    for (int size : {32, 16}) {
      SCOPED_TRACE(testing::Message() << "icon " << id << " at " << size);
      const QImage image = platform::IconImageFromResource(id, size);
      ASSERT_FALSE(image.isNull());
      EXPECT_EQ(image.size(), QSize(size, size));
      // A pixel value includes its alpha, so a transparent pixel counts as a colour of its own.
      QSet<QRgb> colours;
      for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) colours.insert(image.pixel(x, y));
      EXPECT_LE(colours.size(), 16);
      EXPECT_GE(colours.size(), 4);  // a picture, not a blank
    }
  }
  // An unknown id gives a null image, not a substitute icon.
  EXPECT_TRUE(platform::IconImageFromResource(4242, 32).isNull());
  EXPECT_FALSE(platform::IconFromResource(IDR_MAINFRAME).isNull());
}

}  // namespace
