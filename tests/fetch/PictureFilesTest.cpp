#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "fetch/PictureFiles.h"
#include "platform/win/Files.h"
#include "shell/LumastraApp.h"
#include "tests/fetch/FileContents.h"

namespace fs = std::filesystem;

namespace {

using lumastra_test::ReadFile;
using lumastra_test::WriteFile;

// Each test gets its own cache directory, and with it its own drive C:.
class PictureFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* old = std::getenv("XDG_CACHE_HOME")) m_oldCache = old;
    std::string pattern = (fs::temp_directory_path() / "lumastra-files-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    m_cache = pattern;
    ::setenv("XDG_CACHE_HOME", m_cache.c_str(), 1);
    m_drive = m_cache / "lumastra" / "drive_c";
    ASSERT_EQ(AfxGetApp(), &theApp);
  }
  void TearDown() override {
    if (m_oldCache) {
      ::setenv("XDG_CACHE_HOME", m_oldCache->c_str(), 1);
    } else {
      ::unsetenv("XDG_CACHE_HOME");
    }
    std::error_code ignored;
    fs::remove_all(m_cache, ignored);
  }

  fs::path Temp() const { return m_drive / "temp"; }
  fs::path Download() const { return Temp() / "Lum-net.jpg"; }
  fs::path Display() const { return Temp() / "Lum-gif.jpg"; }
  void MakeTemp() { fs::create_directories(Temp()); }

  std::optional<std::string> m_oldCache;
  fs::path m_cache;
  fs::path m_drive;
};

TEST_F(PictureFiles, TheNamesAreFixed) {
  EXPECT_EQ(theApp.GetDownloadFileName(), "C:\\temp\\Lum-net.jpg");
  EXPECT_EQ(theApp.GetDisplayFileName(), "C:\\temp\\Lum-gif.jpg");
}

TEST_F(PictureFiles, DriveCIsAPrivateDirectoryInTheUsersCacheWhateverTheLetterCase) {
  const std::vector<std::pair<const char*, fs::path>> cases = {
      {"C:\\temp\\Lum-net.jpg", m_drive / "temp" / "Lum-net.jpg"},
      {"c:\\temp\\Lum-gif.jpg", m_drive / "temp" / "Lum-gif.jpg"},
      {"c:\\temp", m_drive / "temp"},
      {"C:\\temp", m_drive / "temp"},
      {"C:\\temp\\..\\..\\etc\\passwd", m_drive / "etc" / "passwd"},
      {"D:\\temp", fs::path()},
  };
  for (const auto& [name, native] : cases) EXPECT_EQ(platform::NativePath(name), native.string()) << name;
  struct stat st {};
  ASSERT_EQ(::stat(m_drive.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// What stood at the drive's place before the first use, and whether the drive is then usable.
struct DriveCase {
  const char* what;
  mode_t parentMode;                             // the mode of lumastra/ when made here
  std::function<void(const fs::path&)> prepare;  // given the drive's path
  bool usable;
};

TEST_F(PictureFiles, ADriveThatIsNotPrivateIsMadeSoOrNotUsedAtAll) {
  // Each case has its own cache, and in it a directory "elsewhere" that a link may point to.
  const std::vector<DriveCase> cases = {
      {"open to others", 0755,
       [](const fs::path& d) {
         fs::create_directory(d);
         ::chmod(d.c_str(), 0777);
       },
       true},
      {"in a folder others may write", 0777, [](const fs::path& d) { fs::create_directory(d); }, true},
      {"a link to another directory", 0755,
       [](const fs::path& d) {
         fs::create_directory_symlink(d.parent_path().parent_path() / "elsewhere", d);
       },
       false},
      {"a plain file", 0755, [](const fs::path& d) { WriteFile(d, "not a drive"); }, false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const DriveCase& c = cases[i];
    SCOPED_TRACE(c.what);
    const fs::path cache = m_cache / std::to_string(i);
    const fs::path drive = cache / "lumastra" / "drive_c";
    const fs::path elsewhere = cache / "elsewhere";
    fs::create_directories(drive.parent_path());
    fs::create_directories(elsewhere);
    ::chmod(drive.parent_path().c_str(), c.parentMode);
    c.prepare(drive);
    ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);

    CreateDirectoryA("c:\\temp", nullptr);

    if (c.usable) {
      EXPECT_EQ(platform::NativePath("C:\\temp"), (drive / "temp").string());
      EXPECT_TRUE(fs::is_directory(drive / "temp"));
      struct stat st {};
      ASSERT_EQ(::stat(drive.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0700u);
      ASSERT_EQ(::stat(drive.parent_path().c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0022, 0u);
    } else {
      EXPECT_EQ(platform::NativePath("C:\\temp"), "");
      EXPECT_FALSE(fs::exists(elsewhere / "temp"));
    }
  }
}

TEST_F(PictureFiles, TheDirectoryIsCreatedWhenMissing) {
  ASSERT_FALSE(fs::exists(Temp()));
  EnsureTempDirectory();
  EXPECT_TRUE(fs::is_directory(Temp()));
}

TEST_F(PictureFiles, AnExistingDirectoryIsLeftAsItIs) {
  MakeTemp();
  WriteFile(Temp() / "kept", "kept");
  struct stat before {};
  ASSERT_EQ(::stat(Temp().c_str(), &before), 0);
  EnsureTempDirectory();
  struct stat after {};
  ASSERT_EQ(::stat(Temp().c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(ReadFile(Temp() / "kept"), "kept");
}

TEST_F(PictureFiles, APlainFileOfThatNameCountsAsPresent) {
  fs::create_directories(m_drive);
  WriteFile(Temp(), "not a directory");
  EnsureTempDirectory();
  EXPECT_TRUE(fs::is_regular_file(Temp()));
  EXPECT_EQ(ReadFile(Temp()), "not a directory");
}

TEST_F(PictureFiles, TheCopyReplacesTheDisplayFileAndLeavesTheDownload) {
  MakeTemp();
  WriteFile(Download(), "the new picture");
  WriteFile(Display(), "the old picture, which was longer");
  theApp.CopyDownloadToDisplay();
  EXPECT_EQ(ReadFile(Display()), "the new picture");
  EXPECT_EQ(ReadFile(Download()), "the new picture");
}

TEST_F(PictureFiles, TheCopyMakesTheDisplayFileWhenThereIsNone) {
  MakeTemp();
  WriteFile(Download(), std::string("\xFF\xD8\0\0\xFF\xD9", 6));
  theApp.CopyDownloadToDisplay();
  EXPECT_EQ(ReadFile(Display()), std::string("\xFF\xD8\0\0\xFF\xD9", 6));
}

TEST_F(PictureFiles, ACopyWithNoDownloadLeavesTheDisplayFileAlone) {
  MakeTemp();
  WriteFile(Display(), "the old picture");
  theApp.CopyDownloadToDisplay();
  EXPECT_EQ(ReadFile(Display()), "the old picture");
}

TEST_F(PictureFiles, DeletionRemovesTheDownloadFirstThenTheDisplayAndKeepsTheDirectory) {
  MakeTemp();
  WriteFile(Download(), "download");
  WriteFile(Display(), "display");
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, Temp().c_str(), IN_DELETE), 0);

  theApp.DeletePictureFiles();

  std::vector<std::string> deleted;
  alignas(inotify_event) char events[4096];
  const ssize_t got = ::read(watch, events, sizeof(events));
  for (ssize_t at = 0; at < got;) {
    const auto* event = reinterpret_cast<const inotify_event*>(events + at);
    if (event->len) deleted.emplace_back(event->name);
    at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
  }
  ::close(watch);
  EXPECT_EQ(deleted, (std::vector<std::string>{"Lum-net.jpg", "Lum-gif.jpg"}));
  EXPECT_FALSE(fs::exists(Download()));
  EXPECT_FALSE(fs::exists(Display()));
  EXPECT_TRUE(fs::is_directory(Temp()));
}

TEST_F(PictureFiles, DeletionIsQuietWhenFilesAreMissing) {
  const std::vector<std::pair<bool, bool>> present = {{false, false}, {true, false}, {false, true}};
  for (const auto& [download, display] : present) {
    MakeTemp();
    if (download) WriteFile(Download(), "d");
    if (display) WriteFile(Display(), "d");
    theApp.DeletePictureFiles();
    EXPECT_FALSE(fs::exists(Download()));
    EXPECT_FALSE(fs::exists(Display()));
    EXPECT_TRUE(fs::is_directory(Temp()));
  }
  // With no directory at all, nothing appears.
  fs::remove_all(Temp());
  theApp.DeletePictureFiles();
  EXPECT_FALSE(fs::exists(Temp()));
}

}  // namespace
