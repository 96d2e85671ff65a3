// The worker against tools/picture-mirror on loopback, with links planted on its way to the picture
// files by someone who would have the program write where they choose: what a link points to is
// never written or created, and the show goes on once the link is gone. One mirror per test
// process, reached through http_proxy; every worker a test starts ends within the test.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fetch/DownloadWorker.h"
#include "platform/testing/MessageQueueWindow.h"
#include "platform/win/Handles.h"
#include "shell/LumastraApp.h"
#include "tests/fetch/FileContents.h"
#include "tests/support/Mirror.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using lumastra_test::LooksLikeJpeg;
using lumastra_test::ReadFile;
using lumastra_test::WriteFile;

// A safety net against a hang, never a measure of speed.
constexpr auto kDeadline = 60s;

// What stands under a folder: each entry's relative name with its bytes (or its kind) and mode.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
  std::map<std::string, std::string> entries;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    struct stat st {};
    ::lstat(e.path().c_str(), &st);
    const std::string what = S_ISREG(st.st_mode)   ? *ReadFile(e.path())
                             : S_ISDIR(st.st_mode) ? "<dir>"
                                                   : "<other>";
    entries[fs::relative(e.path(), root).string()] = what + " mode " + std::to_string(st.st_mode & 07777);
  }
  return entries;
}

// A link planted before the worker starts, and how the user takes it away again.
struct Plant {
  const char* what;
  std::function<void(const fs::path& drive, const fs::path& outside)> plant;
  std::function<void(const fs::path& drive)> remove;
};

class PlantedLinks : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string pattern = (fs::temp_directory_path() / "lumastra-links-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    s_cache = new fs::path(pattern);
    ::setenv("XDG_CACHE_HOME", s_cache->c_str(), 1);
    s_mirror = new PictureMirror();
    UseMirrorAsProxy(*s_mirror);
  }
  static void TearDownTestSuite() {
    delete s_mirror;
    s_mirror = nullptr;
    std::error_code ignored;
    fs::remove_all(*s_cache, ignored);
    delete s_cache;
  }

  // Each case begins with no program folder, and a folder outside holding files of its own.
  void Fresh() {
    std::error_code ignored;
    fs::remove_all(*s_cache / "lumastra", ignored);
    fs::remove_all(Outside(), ignored);
    fs::create_directories(Outside() / "temp");
    for (const char* name : {"file", "Lum-net.jpg", "Lum-gif.jpg", "temp/Lum-net.jpg", "temp/Lum-gif.jpg"})
      WriteFile(Outside() / name, std::string("outside bytes of ") + name);
  }
  static fs::path Outside() { return *s_cache / "outside"; }
  static fs::path Drive() { return *s_cache / "lumastra" / "drive_c"; }

  static fs::path* s_cache;
  static PictureMirror* s_mirror;
};
fs::path* PlantedLinks::s_cache = nullptr;
PictureMirror* PlantedLinks::s_mirror = nullptr;

TEST_F(PlantedLinks, ALinkOnTheWayToTheDownloadFileMakesEveryAttemptFailAndWritesNothingWhereItPoints) {
  const auto link = [](const fs::path& to, const fs::path& at) {
    fs::create_directories(at.parent_path());
    fs::create_symlink(to, at);
  };
  const std::vector<Plant> plants = {
      {"the download file",
       [&](const fs::path& d, const fs::path& o) { link(o / "file", d / "temp/Lum-net.jpg"); },
       [](const fs::path& d) { fs::remove(d / "temp/Lum-net.jpg"); }},
      {"a dangling download file",
       [&](const fs::path& d, const fs::path& o) { link(o / "new", d / "temp/Lum-net.jpg"); },
       [](const fs::path& d) { fs::remove(d / "temp/Lum-net.jpg"); }},
      {"the picture directory", [&](const fs::path& d, const fs::path& o) { link(o, d / "temp"); },
       [](const fs::path& d) { fs::remove(d / "temp"); }},
      {"the drive", [&](const fs::path& d, const fs::path& o) { link(o, d); },
       [](const fs::path& d) { fs::remove(d); }},
      {"the program folder", [&](const fs::path& d, const fs::path& o) { link(o, d.parent_path()); },
       [](const fs::path& d) { fs::remove(d.parent_path()); }},
  };
  for (const Plant& p : plants) {
    SCOPED_TRACE(p.what);
    Fresh();
    p.plant(Drive(), Outside());
    const auto before = Snapshot(Outside());
    const std::size_t mark = s_mirror->Log().size();
    platform::testing::MessageQueueWindow window;

    StartDownloadWorker(window.Handle(), 1);

    // Every address answers and every attempt fails; the seventh request shows the sixth is over.
    ASSERT_TRUE(s_mirror->WaitForRequests(mark + 7, kDeadline));
    EXPECT_EQ(window.Pending(), 0u);
    EXPECT_EQ(Snapshot(Outside()), before);

    // Once the link is gone the show goes on, in the program's own folder.
    p.remove(Drive());
    const auto message = window.Wait(kDeadline);
    ASSERT_TRUE(message.has_value());
    EXPECT_TRUE(LooksLikeJpeg(ReadFile(Drive() / "temp/Lum-gif.jpg")));
    EXPECT_EQ(Snapshot(Outside()), before);
  }
}

TEST_F(PlantedLinks, ALinkInPlaceOfTheDisplayFileIsReplacedNotWrittenThrough) {
  Fresh();
  fs::create_directories(Drive() / "temp");
  fs::create_symlink(Outside() / "file", Drive() / "temp/Lum-gif.jpg");
  const auto before = Snapshot(Outside());
  platform::testing::MessageQueueWindow window;

  StartDownloadWorker(window.Handle(), 1);

  const auto message = window.Wait(kDeadline);
  ASSERT_TRUE(message.has_value());
  EXPECT_FALSE(fs::is_symlink(Drive() / "temp/Lum-gif.jpg"));
  EXPECT_TRUE(LooksLikeJpeg(ReadFile(Drive() / "temp/Lum-gif.jpg")));
  EXPECT_EQ(Snapshot(Outside()), before);
  // At exit the picture files go, and nothing else in the directory stays.
  theApp.DeletePictureFiles();
  EXPECT_TRUE(fs::is_empty(Drive() / "temp"));
  EXPECT_EQ(Snapshot(Outside()), before);
}

// Empty or not: an empty file of its own the program keeps where it stands instead of making it
// anew, so one planted with another name elsewhere must still be told apart.
TEST_F(PlantedLinks, AHardLinkInPlaceOfAPictureFileIsReplacedNotWrittenThrough) {
  for (const char* name : {"Lum-net.jpg", "Lum-gif.jpg"})
    for (const char* planted : {"file", "empty"}) {
      SCOPED_TRACE(std::string(name) + " linked to " + planted);
      Fresh();
      WriteFile(Outside() / "empty", "");
      fs::create_directories(Drive() / "temp");
      fs::create_hard_link(Outside() / planted, Drive() / "temp" / name);
      const auto before = Snapshot(Outside());
      platform::testing::MessageQueueWindow window;

      StartDownloadWorker(window.Handle(), 1);

      const auto message = window.Wait(kDeadline);
      ASSERT_TRUE(message.has_value());
      EXPECT_TRUE(LooksLikeJpeg(ReadFile(Drive() / "temp/Lum-gif.jpg")));
      EXPECT_EQ(Snapshot(Outside()), before);
      EXPECT_FALSE(fs::equivalent(Outside() / planted, Drive() / "temp" / name));
    }
}

}  // namespace
