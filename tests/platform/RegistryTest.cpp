// The registry as directories: keys by any name and any letter case, values that read back as
// written, and the rules of deletion.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/win/Registry.h"
#include "tests/support/Scratch.h"

namespace {
namespace fs = std::filesystem;

// Gives each test a registry of its own: the configuration folder is pointed at a fresh scratch
// directory before the first key is created, so nothing is read from or written to the user's real
// settings.
class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = lumastra_test::MakeScratchFolder("lumastra-registry");
    ::setenv("XDG_CONFIG_HOME", m_dir.c_str(), 1);
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Test", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
  }
  void TearDown() override {
    // TearDown also runs when the assertion in SetUp has failed, and then the key is still null.
    if (key) RegCloseKey(key);
    fs::remove_all(m_dir);
  }
  fs::path m_dir;
  HKEY key = nullptr;
};

class KeyNameTest : public RegistryTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(KeyNameTest, AnyNameIsOneKeyThatEnumeratesAsGivenAndOpensInAnyCase) {
  HKEY sub = nullptr;
  DWORD disposition = 0;
  ASSERT_EQ(
      RegCreateKeyExA(key, GetParam().c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, &disposition),
      ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  RegCloseKey(sub);
  char name[256];
  // The parent key is new, so index 0 must be the key just made, spelled as it was given and not
  // as the disk may have to store it. Had "a/b" become two nested folders, "a" would come back
  // here.
  ASSERT_EQ(RegEnumKeyA(key, 0, name, sizeof name), ERROR_SUCCESS);
  EXPECT_EQ(std::string(name), GetParam());
  EXPECT_EQ(RegEnumKeyA(key, 1, name, sizeof name), ERROR_NO_MORE_ITEMS);

  std::string upper = GetParam();
  // The cast to unsigned char matters because toupper is undefined for negative values. "a/b"
  // becomes "A/B", while ".." and "100%" stay as they are.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Creating instead of opening makes the disposition tell the two outcomes apart: a store that
  // minded letter case would report a new key here.
  ASSERT_EQ(RegCreateKeyExA(key, upper.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  RegCloseKey(sub);
  EXPECT_EQ(RegDeleteKeyA(key, upper.c_str()), ERROR_SUCCESS);
  EXPECT_EQ(RegEnumKeyA(key, 0, name, sizeof name), ERROR_NO_MORE_ITEMS);
}

// The names are ones a directory tree could mishandle: a path separator, the parent folder, a
// hidden file, and a leading "=", which also begins the file names of values, as "=Stored" does
// further down.
INSTANTIATE_TEST_SUITE_P(Names, KeyNameTest,
                         ::testing::Values("Local AppWizard-Generated Applications", "a/b", "..", ".hidden",
                                           "=x", "100%"),
                         [](const auto& info) { return "name" + std::to_string(info.index); });

TEST_F(RegistryTest, ValuesReadBackWithTheirTypeAndAreNoKeys) {
  const DWORD number = 42;
  ASSERT_EQ(RegSetValueExA(key, "PreviewPages", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                           sizeof number),
            ERROR_SUCCESS);
  // The empty name is the key's default value, read back below through a null name. The size 5 is
  // the four letters plus the terminating zero.
  ASSERT_EQ(RegSetValueExA(key, "", 0, REG_SZ, reinterpret_cast<const BYTE*>("text"), 5), ERROR_SUCCESS);
  DWORD type = 0, value = 0, size = sizeof value;
  ASSERT_EQ(RegQueryValueExA(key, "previewpages", nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(value, 42u);
  // Two bytes cannot hold the five stored, so the query must fail with ERROR_MORE_DATA and still
  // report the size it needs.
  char text[2];
  size = sizeof text;
  EXPECT_EQ(RegQueryValueExA(key, nullptr, nullptr, &type, reinterpret_cast<LPBYTE>(text), &size),
            ERROR_MORE_DATA);
  EXPECT_EQ(size, 5u);
  EXPECT_EQ(RegQueryValueExA(key, "Missing", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
  char name[64];
  // The key now holds two values, and neither may be listed as a subkey.
  EXPECT_EQ(RegEnumKeyA(key, 0, name, sizeof name), ERROR_NO_MORE_ITEMS);
}

TEST_F(RegistryTest, AKeyWithSubkeysIsNotDeletedAndNothingOpensThatIsNotThere) {
  HKEY sub = nullptr;
  ASSERT_EQ(RegCreateKeyExA(key, "A\\B", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(sub);
  // The order is the point: "A" is refused while "B" is inside it, and the same call succeeds once
  // "B" is gone.
  EXPECT_EQ(RegDeleteKeyA(key, "A"), ERROR_KEY_HAS_CHILDREN);
  EXPECT_EQ(RegDeleteKeyA(key, "A\\B"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyA(key, "A"), ERROR_SUCCESS);
  EXPECT_EQ(RegOpenKeyExA(key, "A", 0, KEY_READ, &sub), ERROR_FILE_NOT_FOUND);
  // Deleting subkeys must leave their parent in place.
  EXPECT_TRUE(fs::is_directory(m_dir / "lumastra-registry/Software/Test"));
  EXPECT_EQ((fs::status(m_dir / "lumastra-registry/Software/Test").permissions() & fs::perms::group_all),
            fs::perms::none);
}

// What stands in a value's place on disk, and whether it reads as a value.
struct StoredValue {
  const char* what;
  std::function<void(const fs::path&)> plant;  // given the value file's path
  // Decides the expected result: ERROR_SUCCESS when true, ERROR_FILE_NOT_FOUND when false.
  bool present;
};

TEST_F(RegistryTest, OnlyAPlainFileOfAtMost64KiBIsAValueAndReadingNeverBlocks) {
  // Writes a value file as the registry stores it: the type as a number on the first line (3 is
  // REG_BINARY), then the raw data. The limit applies to the data alone, so 65536 bytes after the
  // two-byte header still count as a value.
  const auto value = [](std::size_t size) {
    return [size](const fs::path& p) {
      std::ofstream(p, std::ios::binary) << "3\n" << std::string(size, 'v');
    };
  };
  // The first two would hang a careless reader: opening a pipe waits for a writer, and /dev/zero
  // never ends. They must be told from plain files without such a read.
  const std::vector<StoredValue> cases = {
      {"a pipe with no writer", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, false},
      {"a device", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, false},
      {"a directory", [](const fs::path& p) { fs::create_directory(p); }, false},
      {"a value of 64 KiB", value(64 * 1024), true},
      {"a value of 64 KiB and a byte", value(64 * 1024 + 1), false},
  };
  const fs::path keyDir = m_dir / "lumastra-registry/Software/Test";
  for (const StoredValue& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path file = keyDir / "=Stored";
    std::error_code ignored;
    // Clears what the previous case planted, whether file, pipe or directory. For the device case
    // it removes the link and not its target.
    fs::remove_all(file, ignored);
    c.plant(file);
    DWORD type = 0;
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExA(key, "Stored", nullptr, &type, nullptr, &size),
              c.present ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
    if (c.present) {
      std::vector<BYTE> bytes(size);
      ASSERT_EQ(RegQueryValueExA(key, "Stored", nullptr, &type, bytes.data(), &size), ERROR_SUCCESS);
      EXPECT_EQ(type, REG_BINARY);
      // Comparing the whole content also shows that the type line is not handed out as data.
      EXPECT_EQ(std::string(bytes.begin(), bytes.end()), std::string(64 * 1024, 'v'));
    }
  }
  // What would read back as absent is not written either.
  const std::vector<BYTE> big(64 * 1024 + 1, 'b');
  EXPECT_EQ(RegSetValueExA(key, "Big", 0, REG_BINARY, big.data(), static_cast<DWORD>(big.size())),
            ERROR_INVALID_PARAMETER);
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExA(key, "Big", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, APipeInAKeysPlaceIsNoKey) {
  ASSERT_EQ(::mkfifo((m_dir / "lumastra-registry/Software/Test/Settings").c_str(), 0600), 0);
  HKEY sub = nullptr;
  EXPECT_EQ(RegOpenKeyExA(key, "Settings", 0, KEY_READ, &sub), ERROR_FILE_NOT_FOUND);
  // Which error comes back is left open. What counts is that creation fails and, as checked next,
  // that no handle is given out.
  EXPECT_NE(RegCreateKeyExA(key, "Settings", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(sub, nullptr);
  char name[64];
  EXPECT_EQ(RegEnumKeyA(key, 0, name, sizeof name), ERROR_NO_MORE_ITEMS);
}

}  // namespace
