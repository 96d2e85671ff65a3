/*
 * Checks how the picture files are named, opened, copied and deleted on a drive C: that is really
 * a folder under XDG_CACHE_HOME. The fixture points that variable at a fresh folder for each test,
 * so a test can lay out files by native path while the code under test reaches the same files by
 * their C:\temp names. Results are then read back natively as contents, modes, owners and inode
 * numbers, the last telling a replaced file from one rewritten in place. For copies in flight, a
 * hook before the copy's rename records the directory's state in globals, which the test reads
 * afterwards.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "fetch/PictureFiles.h"
#include "platform/afx/File.h"
#include "platform/testing/CopySeam.h"
#include "platform/win/Files.h"
#include "shell/LumastraApp.h"
#include "tests/fetch/FileContents.h"

namespace fs = std::filesystem;

namespace {

using lumastra_test::ReadFile;
using lumastra_test::WriteFile;

// How the worker opens the download file.
constexpr UINT kDownloadOpen =
    CFile::modeCreate | CFile::modeWrite | CFile::shareDenyNone | CFile::typeBinary;

// Each test gets its own cache directory, and with it its own drive C:.
class PictureFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // An optional keeps "not set" apart from "set to an empty string", so that TearDown can
    // restore either.
    if (const char* old = std::getenv("XDG_CACHE_HOME")) m_oldCache = old;
    // mkdtemp replaces the six X characters in the string itself, so the string must be writable
    // and m_cache may be taken from it only after the call.
    std::string pattern = (fs::temp_directory_path() / "lumastra-files-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    m_cache = pattern;
    ::setenv("XDG_CACHE_HOME", m_cache.c_str(), 1);
    // Only a path so far: SetUp makes no folder for it, so a test can see how the drive comes into
    // being.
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
    // With an error_code a failed cleanup does not throw out of TearDown.
    fs::remove_all(m_cache, ignored);
  }

  fs::path Temp() const { return m_drive / "temp"; }
  fs::path Download() const { return Temp() / "Lum-net.jpg"; }
  fs::path Display() const { return Temp() / "Lum-gif.jpg"; }
  // The modes come from the process's umask. Under 022 the folders get 0755, which others may read
  // but not write, and the drive accepts that.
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
  // The drive letter matches in either case, and ".." cannot climb above the drive: in
  // C:\temp\..\..\etc\passwd the first ".." leaves temp, the second stays at the root, and
  // etc/passwd is then looked up inside the drive. Another letter has no native path, which shows
  // as an empty string.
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
  // The test has made no folder itself, so the drive's existence here is the work of the name
  // lookups above.
  ASSERT_EQ(::stat(m_drive.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// What stood on the way to the drive before its first use, and whether the drive is then usable.
struct DriveCase {
  // More than a label: a case whose text contains "another user" is skipped unless the test runs
  // as root, so keep those words in such cases.
  const char* what;
  // Given the cache home; "elsewhere" in it is a directory that a link may point to.
  std::function<void(const fs::path&)> prepare;
  bool usable;
};

// The mode and owner of every directory under the cache home, to show that none was changed.
std::vector<std::pair<std::string, std::pair<mode_t, uid_t>>> Modes(const fs::path& cache) {
  std::vector<std::pair<std::string, std::pair<mode_t, uid_t>>> modes;
  // Plain files and links are listed as well as directories, so anything newly created also shows
  // up as a difference.
  for (const auto& entry : fs::recursive_directory_iterator(cache)) {
    struct stat st {};
    // lstat describes a link itself; stat would report the mode and owner of its target.
    if (::lstat(entry.path().c_str(), &st) == 0)
      modes.push_back({entry.path().string(), {st.st_mode, st.st_uid}});
  }
  // Directory iteration has no fixed order, so two listings can be compared only once sorted.
  std::sort(modes.begin(), modes.end());
  return modes;
}

// Serves as any owner but the one running the test. Giving a directory away takes root, hence the
// geteuid checks in the tests that use it.
constexpr uid_t kSomeoneElse = 65534;

TEST_F(PictureFiles, EveryDirectoryDownToTheNameMustBeTheUsersOwnAndClosedToOthersOrTheDriveDoesNotExist) {
  // The mode is set by a separate chmod because the umask would trim it at creation. Only the last
  // folder gets it: for lumastra/drive_c with 0777, lumastra itself keeps the umask's mode.
  const auto dir = [](const fs::path& p, mode_t mode) {
    fs::create_directories(p);
    ::chmod(p.c_str(), mode);
  };
  // Returns whether the change of owner worked, so that a case can assert it instead of quietly
  // testing the user's own folder.
  const auto others = [](const fs::path& p) { return ::chown(p.c_str(), kSomeoneElse, kSomeoneElse) == 0; };
  // The rule covers the program folder and the drive, not the cache home above them: a cache home
  // of 01777 is usable, but a program folder of 0770 is not, as its group may write. Reading by
  // others does no harm, so a drive of 0755 passes where 0777 fails.
  const std::vector<DriveCase> cases = {
      {"nothing yet", [](const fs::path&) {}, true},
      {"a cache home that everyone may write", [&](const fs::path& c) { dir(c, 01777); }, true},
      {"a drive that others may read", [&](const fs::path& c) { dir(c / "lumastra/drive_c", 0755); }, true},
      {"a drive that others may write", [&](const fs::path& c) { dir(c / "lumastra/drive_c", 0777); }, false},
      {"a program folder that others may write", [&](const fs::path& c) { dir(c / "lumastra", 0770); },
       false},
      {"a program folder that is a link",
       [](const fs::path& c) { fs::create_directory_symlink(c / "elsewhere", c / "lumastra"); }, false},
      {"a drive that is a link",
       [&](const fs::path& c) {
         dir(c / "lumastra", 0700);
         fs::create_directory_symlink(c / "elsewhere", c / "lumastra/drive_c");
       },
       false},
      {"a drive that is a plain file",
       [&](const fs::path& c) {
         dir(c / "lumastra", 0700);
         WriteFile(c / "lumastra/drive_c", "not a drive");
       },
       false},
      {"a drive of another user's",
       [&](const fs::path& c) {
         dir(c / "lumastra/drive_c", 0700);
         ASSERT_TRUE(others(c / "lumastra/drive_c"));
       },
       false},
      {"a program folder of another user's",
       [&](const fs::path& c) {
         dir(c / "lumastra", 0755);
         ASSERT_TRUE(others(c / "lumastra"));
       },
       false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const DriveCase& c = cases[i];
    SCOPED_TRACE(c.what);
    // Each case has a numbered cache home of its own, so none sees what an earlier one left
    // behind.
    const fs::path cache = m_cache / std::to_string(i);
    const fs::path drive = cache / "lumastra" / "drive_c";
    // The link cases need a target that exists: the drive is then refused because of the link and
    // not because it dangles. Its staying empty shows that nothing was made through the link.
    fs::create_directories(cache / "elsewhere");
    // Another user's directory can only be made by root; elsewhere the case has nothing to show.
    if (std::string(c.what).find("another user") != std::string::npos && ::geteuid() != 0) continue;
    c.prepare(cache);
    ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    // Taken after the case is laid out and before the drive is first used, so any later difference
    // comes from the code under test.
    const auto before = Modes(cache);

    // The result is not looked at; the state of the disk below decides.
    CreateDirectoryA("c:\\temp", nullptr);

    if (c.usable) {
      EXPECT_EQ(platform::NativePath("C:\\temp"), (drive / "temp").string());
      EXPECT_EQ(platform::DriveCDirectory(), drive.string());
      EXPECT_TRUE(fs::is_directory(drive / "temp"));
      struct stat st {};
      ASSERT_EQ(::stat(drive.c_str(), &st), 0);
      // 0022 selects the write bits of group and others. A drive prepared with 0755 passes whether
      // its mode was kept or narrowed, since 0755 & 0022 is 0.
      EXPECT_EQ(st.st_mode & 0022, 0u);
    } else {
      EXPECT_EQ(platform::NativePath("C:\\temp"), "");
      EXPECT_EQ(platform::DriveCDirectory(), "");
      EXPECT_TRUE(fs::is_empty(cache / "elsewhere"));
      // Nothing was created, and no directory that was there changed its mode or owner.
      EXPECT_EQ(Modes(cache), before);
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
  // A freed inode number may be given out again, so the kept file is checked too: together they
  // show that the directory was not removed and remade.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(ReadFile(Temp() / "kept"), "kept");
}

TEST_F(PictureFiles, APlainFileOfThatNameCountsAsPresent) {
  // Only the drive is made, which leaves the name temp free for a plain file.
  fs::create_directories(m_drive);
  WriteFile(Temp(), "not a directory");
  EnsureTempDirectory();
  EXPECT_TRUE(fs::is_regular_file(Temp()));
  EXPECT_EQ(ReadFile(Temp()), "not a directory");
}

TEST_F(PictureFiles, TheCopyReplacesTheDisplayFileAndLeavesTheDownload) {
  MakeTemp();
  WriteFile(Download(), "the new picture");
  // The old content is longer on purpose: 33 bytes against 15. A copy that overwrote without
  // cutting the file to length would leave a tail of the old text.
  WriteFile(Display(), "the old picture, which was longer");
  theApp.CopyDownloadToDisplay();
  EXPECT_EQ(ReadFile(Display()), "the new picture");
  EXPECT_EQ(ReadFile(Download()), "the new picture");
}

TEST_F(PictureFiles, TheCopyMakesTheDisplayFileWhenThereIsNone) {
  MakeTemp();
  // The length is passed because the data holds zero bytes; built from the bare literal, the
  // string would end after two bytes.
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
  // The watch has to exist before the deletion, as inotify reports only what happens after it is
  // added. Being non-blocking, the read below returns -1 when nothing was deleted; the loop is
  // then skipped and the comparison fails instead of the test hanging.
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, Temp().c_str(), IN_DELETE), 0);

  theApp.DeletePictureFiles();

  std::vector<std::string> deleted;
  alignas(inotify_event) char events[4096];
  const ssize_t got = ::read(watch, events, sizeof(events));
  // Records vary in length: a 16-byte header, then a name padded with zero bytes, whose padded
  // size is len. "Lum-net.jpg" needs 12 bytes with its terminator and is padded to 16, so the
  // first record takes 32 bytes and the second starts at 32. The kernel queues them in the order
  // of the deletions.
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
  // Both files present is the case of the test before this one. Each round ends with an empty
  // directory, so the next starts from a known state.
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

// The picture directory's entries, by name.
std::vector<std::string> Entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

const std::string kOutside = "the bytes of a file outside the program's drive";

TEST_F(PictureFiles, NoPictureFileIsWrittenOrDeletedThroughALinkPlantedInItsPlace) {
  MakeTemp();
  const fs::path outside = m_cache / "outside";
  WriteFile(outside, kOutside);
  fs::create_symlink(outside, Download());
  fs::create_symlink(outside, Display());

  // The worker's own open of the download file (create, write, deny none, binary).
  CFile download;
  // An open that followed the link would empty the outside file at once, before a byte was
  // written.
  EXPECT_FALSE(download.Open(theApp.GetDownloadFileName(), kDownloadOpen));
  // The copy replaces the link at the display file's name, not the file it points to.
  fs::remove(Download());
  // The link had to be removed first: WriteFile follows links and would itself have overwritten
  // the outside file.
  WriteFile(Download(), "the new picture");
  theApp.CopyDownloadToDisplay();
  EXPECT_FALSE(fs::is_symlink(Display()));
  EXPECT_EQ(ReadFile(Display()), "the new picture");
  EXPECT_EQ(ReadFile(outside), kOutside);

  // A deletion removes the link itself.
  fs::remove(Display());
  fs::create_symlink(outside, Display());
  theApp.DeletePictureFiles();
  // symlink_status looks at the name itself. A plain exists() follows a link and so answers for
  // its target.
  EXPECT_FALSE(fs::exists(fs::symlink_status(Display())));
  EXPECT_EQ(ReadFile(outside), kOutside);

  // A dangling link makes nothing appear where it points.
  fs::create_symlink(m_cache / "would-be-created", Download());
  // Here an open that followed the link would create the missing target, which the next check
  // rules out.
  EXPECT_FALSE(download.Open(theApp.GetDownloadFileName(), kDownloadOpen));
  EXPECT_FALSE(fs::exists(m_cache / "would-be-created"));
}

// A picture directory that is not the user's own private one: where its files really are, given
// the drive.
struct ForeignTemp {
  const char* what;
  // Returns the native folder that the files really lie in, so that the test can plant and inspect
  // them without going through drive C:.
  std::function<fs::path(const fs::path&)> make;
};

TEST_F(PictureFiles, APictureDirectoryThatIsNotTheUsersOwnPrivateOneHoldsNoPictureFiles) {
  const std::vector<ForeignTemp> cases = {
      {"a link to a folder elsewhere",
       [](const fs::path& drive) {
         // The drive is lumastra/drive_c below the cache home, so two parents up is the cache home
         // itself, outside the drive.
         const fs::path elsewhere = drive.parent_path().parent_path() / "elsewhere";
         fs::create_directories(elsewhere);
         fs::create_directory_symlink(elsewhere, drive / "temp");
         return elsewhere;
       }},
      {"a directory others may write",
       [](const fs::path& drive) {
         fs::create_directories(drive / "temp");
         ::chmod((drive / "temp").c_str(), 0777);
         return drive / "temp";
       }},
      {"another user's directory",
       [](const fs::path& drive) {
         fs::create_directories(drive / "temp");
         // EXPECT and not ASSERT, because ASSERT leaves with a bare return, which does not compile
         // in a lambda that returns a path.
         EXPECT_EQ(::chown((drive / "temp").c_str(), kSomeoneElse, kSomeoneElse), 0);
         return drive / "temp";
       }},
  };
  for (const ForeignTemp& c : cases) {
    SCOPED_TRACE(c.what);
    if (std::string(c.what).find("another user") != std::string::npos && ::geteuid() != 0) continue;
    std::error_code ignored;
    // All cases share one drive path, so the last layout must go first. Removing a tree deletes a
    // link but not what it points to, which is why the linked folder is removed separately.
    fs::remove_all(m_cache / "lumastra", ignored);
    fs::remove_all(m_cache / "elsewhere", ignored);
    fs::create_directories(m_drive);
    const fs::path real = c.make(m_drive);
    WriteFile(real / "Lum-net.jpg", kOutside);
    WriteFile(real / "Lum-gif.jpg", kOutside);
    struct stat before {};
    ASSERT_EQ(::stat(real.c_str(), &before), 0);

    EnsureTempDirectory();  // present all the same: nothing is created in its place
    CFile download;
    EXPECT_FALSE(download.Open(theApp.GetDownloadFileName(), kDownloadOpen));
    // Called directly, since its return value shows the refusal; the checks on the folder below
    // show only that nothing was changed.
    EXPECT_EQ(CopyFileA(theApp.GetDownloadFileName(), theApp.GetDisplayFileName(), FALSE), FALSE);
    theApp.DeletePictureFiles();
    EXPECT_EQ(platform::NativePath("C:\\temp\\Lum-net.jpg"), "");

    EXPECT_EQ(Entries(real), (std::vector<std::string>{"Lum-gif.jpg", "Lum-net.jpg"}));
    EXPECT_EQ(ReadFile(real / "Lum-net.jpg"), kOutside);
    EXPECT_EQ(ReadFile(real / "Lum-gif.jpg"), kOutside);
    struct stat after {};
    ASSERT_EQ(::stat(real.c_str(), &after), 0);
    // The folder is refused as it stands: its mode and owner are not corrected to make it
    // acceptable.
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
  }
}

TEST_F(PictureFiles, ACopyRemovesATemporaryLeftByAKilledRunAndNothingElse) {
  MakeTemp();
  WriteFile(Download(), "the new picture");
  const fs::path outside = m_cache / "outside";
  WriteFile(outside, kOutside);
  // A temporary is named after the display file plus a dot and six letters or digits. Among the
  // names kept below, ab-12c has a hyphen, toolong has seven letters, and two belong to another
  // base name. held01, Dir123 and Lnk123 do fit, and are spared for being locked, a directory and
  // a link.
  const std::vector<std::string> gone = {"Lum-gif.jpg.k1LLed", "Lum-gif.jpg.Zz0000"};
  for (const auto& name : gone) WriteFile(Temp() / name, std::string(4096, 'x'));
  // Not of the pattern, not a plain file, or held by a copy that is still running.
  const std::vector<std::string> kept = {"Lum-gif.jpg.ab-12c", "Lum-gif.jpg.toolong", "Lum-net.jpg.Ab12Cd",
                                         "other.Ab12Cd", "Lum-gif.jpg.held01"};
  for (const auto& name : kept) WriteFile(Temp() / name, "kept");
  fs::create_directory(Temp() / "Lum-gif.jpg.Dir123");
  fs::create_symlink(outside, Temp() / "Lum-gif.jpg.Lnk123");
  // flock belongs to the open file and not to the process, so this descriptor also blocks a lock
  // tried through another open in the same process. That lets the test play a second copy still at
  // work; it must stay open until the copy below is over.
  const int held = ::open((Temp() / "Lum-gif.jpg.held01").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  theApp.CopyDownloadToDisplay();
  ::close(held);

  // The two names in gone are left out on purpose: their absence is what the comparison proves.
  std::vector<std::string> expected = kept;
  expected.insert(expected.end(), {"Lum-gif.jpg", "Lum-net.jpg", "Lum-gif.jpg.Dir123", "Lum-gif.jpg.Lnk123"});
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Entries(Temp()), expected);
  EXPECT_EQ(ReadFile(Display()), "the new picture");
  EXPECT_EQ(ReadFile(outside), kOutside);
}

// Written as the worker writes it.
void WriteDownload(const std::string& text) {
  CFile file;
  // ASSERT returns from this helper only. The failure is recorded, but the calling test goes on.
  ASSERT_TRUE(file.Open(theApp.GetDownloadFileName(), kDownloadOpen));
  file.Write(text.data(), static_cast<UINT>(text.size()));
  file.Close();
}

ino_t Inode(const fs::path& path) {
  struct stat st {};
  // A missing file gives 0, so two missing files would compare equal; the callers check contents
  // as well.
  return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST_F(PictureFiles, TheDisplayFileIsTheFinishedDownloadAndTheNextDownloadIsANewFile) {
  MakeTemp();
  WriteFile(Display(), "the old picture");
  WriteDownload("the first picture");
  theApp.CopyDownloadToDisplay();
  EXPECT_EQ(ReadFile(Display()), "the first picture");
  // One inode under both names means that the display file is a second link to the finished
  // download.
  EXPECT_EQ(Inode(Display()), Inode(Download()));  // no bytes were copied

  // The next attempt, cut short: it writes a file of its own, and the display file stays whole.
  const ino_t shown = Inode(Display());
  // Both names now lead to one file, so a create that emptied it in place would wipe the shown
  // picture too. The open has to put a new file at the download's name instead.
  WriteDownload("the sec");
  EXPECT_EQ(ReadFile(Display()), "the first picture");
  EXPECT_EQ(ReadFile(Download()), "the sec");
  // The display file still holds the old inode, so its number cannot have been reused and the
  // difference is real.
  EXPECT_NE(Inode(Download()), shown);
  EXPECT_EQ(Inode(Display()), shown);
  EXPECT_EQ(Entries(Temp()), (std::vector<std::string>{"Lum-gif.jpg", "Lum-net.jpg"}));
}

TEST_F(PictureFiles, ATruncatingOpenOnTheDriveKeepsTheFilesModeAndOffTheDriveEmptiesInPlace) {
  MakeTemp();
  WriteFile(Download(), "old bytes");
  // 0600 is narrower than the 0644 that a umask of 022 gives, so a replacement with default
  // permissions would be noticed.
  fs::permissions(Download(), fs::perms::owner_read | fs::perms::owner_write);
  const ino_t before = Inode(Download());
  WriteDownload("new");
  EXPECT_EQ(ReadFile(Download()), "new");
  EXPECT_NE(Inode(Download()), before);
  EXPECT_EQ(fs::status(Download()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  // A native name is the user's own file: emptied where it is, its other names kept.
  const fs::path native = m_cache / "native", second = m_cache / "second";
  WriteFile(native, "old bytes");
  // The second name is the probe: had the open replaced the file, this name would still read "old
  // bytes".
  fs::create_hard_link(native, second);
  CFile file;
  ASSERT_TRUE(file.Open(native.c_str(), kDownloadOpen));
  file.Write("new", 3);
  file.Close();
  EXPECT_EQ(ReadFile(second), "new");
}

TEST_F(PictureFiles, AfterAnExitOnlyThePictureFilesCouldRemainEvenWithoutACopyInThatRun) {
  MakeTemp();
  // Left as if by an earlier run. No copy happens in this test, so the deletion itself must clear
  // it.
  WriteFile(Temp() / "Lum-gif.jpg.k1LLed", std::string(4096, 'x'));
  theApp.DeletePictureFiles();
  EXPECT_EQ(Entries(Temp()), std::vector<std::string>{});
}

// What the directory held, and what the display file held, while a copy was in flight.
std::vector<std::string> g_duringCopy;
// Empty when the hook has not run or the display file could not be opened, so it cannot pass for a
// picture of no bytes.
std::optional<std::string> g_displayDuringCopy;
// The hook is a plain function and has no access to the fixture, so the folder is handed to it
// here.
fs::path g_temp;
bool g_exitDuringCopy = false;

void LookDuringCopy() {
  // The look comes before the exit, because the exit deletes the very files being recorded.
  g_duringCopy = Entries(g_temp);
  g_displayDuringCopy = ReadFile(g_temp / "Lum-gif.jpg");
  if (g_exitDuringCopy) theApp.ExitInstance();
}

class CopyInFlight : public PictureFiles {
 protected:
  void SetUp() override {
    // The base must go first: Temp() is built from the drive path that it sets.
    PictureFiles::SetUp();
    MakeTemp();
    g_temp = Temp();
    g_duringCopy.clear();
    g_displayDuringCopy.reset();
    platform::testing::SetBeforeCopyRename(&LookDuringCopy);
  }
  void TearDown() override {
    // Cleared so that no later test's copy calls the hook, which would list a folder this TearDown
    // has removed and throw.
    platform::testing::SetBeforeCopyRename(nullptr);
    g_exitDuringCopy = false;
    PictureFiles::TearDown();
  }
};

TEST_F(CopyInFlight, TheDisplayFileHoldsTheOldPictureUntilTheNewOneIsComplete) {
  WriteFile(Display(), "the old picture");
  WriteFile(Download(), "the new picture");
  EXPECT_EQ(CopyFileA(theApp.GetDownloadFileName(), theApp.GetDisplayFileName(), FALSE), TRUE);
  // At the hook the new picture sits complete under the temporary's name, and only the rename puts
  // it in place. A reader therefore finds one whole picture or the other.
  EXPECT_EQ(g_displayDuringCopy, "the old picture");
  EXPECT_EQ(g_duringCopy.size(), 3u);  // the two picture files and the copy's temporary
  EXPECT_EQ(ReadFile(Display()), "the new picture");
  EXPECT_EQ(Entries(Temp()), (std::vector<std::string>{"Lum-gif.jpg", "Lum-net.jpg"}));
}

TEST_F(CopyInFlight, AnExitDuringTheCopyLeavesNoTemporary) {
  // The hook will call ExitInstance, so the configuration folder is moved into the scratch area
  // too, away from the user's own.
  const fs::path config = m_cache / "config";
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  WriteFile(Display(), "the old picture");
  WriteFile(Download(), "the new picture");
  g_exitDuringCopy = true;

  // A copy overtaken by the exit has to fail; otherwise it would put a display file back after the
  // deletion.
  EXPECT_EQ(CopyFileA(theApp.GetDownloadFileName(), theApp.GetDisplayFileName(), FALSE), FALSE);

  ASSERT_EQ(g_duringCopy.size(), 3u);  // the temporary was there when the exit came
  EXPECT_EQ(Entries(Temp()), std::vector<std::string>{});
}

// The copy's bytes, whichever way the kernel moves them: inside one file system (a clone or
// copy_file_range) or from another one, where the read/write loop takes over.
TEST_F(PictureFiles, TheCopyHoldsExactlyTheSourcesBytesOfAnyLength) {
  MakeTemp();
  std::vector<fs::path> sources = {Temp()};
  // Usually a file system of its own, which forces a copy across two of them. Where it is absent
  // only the first source is tried.
  if (fs::is_directory("/dev/shm")) sources.push_back("/dev/shm");
  // 3145745 bytes: the odd 17 make the last block a partial one, whatever power-of-two size above
  // 16 the copy uses.
  std::string big(3 * 1024 * 1024 + 17, '\0');
  // The product alone repeats every 256 bytes, so the shifted part changes the pattern from one
  // 4096-byte block to the next: byte 0 is 0 and byte 4096 is 1. A block put in its neighbour's
  // place would show.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 131) ^ (i >> 12));
  for (const fs::path& dir : sources) {
    for (const std::string& content : {std::string(), std::string("x"), big}) {
      SCOPED_TRACE(dir.string() + ", " + std::to_string(content.size()) + " bytes");
      const fs::path source =
          dir == Temp() ? Download() : dir / ("lumastra-copy-" + std::to_string(::getpid()));
      WriteFile(source, content);
      // Longer than the empty and one-byte contents, so a tail left over from it would show in
      // both.
      WriteFile(Display(), "a longer picture that was there before");
      EXPECT_EQ(CopyFileA(source.c_str(), theApp.GetDisplayFileName(), FALSE), TRUE);
      EXPECT_EQ(ReadFile(Display()), content);
      // This source lies outside the scratch folder, so TearDown would not remove it.
      if (dir != Temp()) fs::remove(source);
    }
  }
}

TEST_F(PictureFiles, OnlyAPlainFileIsCopied) {
  MakeTemp();
  WriteFile(Display(), "the old picture");
  // Opening a pipe for reading normally waits for a writer, and there is none, so the copy's
  // returning at all is part of the check. /dev/zero, tried next, would never come to an end.
  ASSERT_EQ(::mkfifo(Download().c_str(), 0600), 0);
  EXPECT_EQ(CopyFileA(theApp.GetDownloadFileName(), theApp.GetDisplayFileName(), FALSE), FALSE);
  EXPECT_EQ(CopyFileA("/dev/zero", theApp.GetDisplayFileName(), FALSE), FALSE);
  EXPECT_EQ(ReadFile(Display()), "the old picture");
  // Neither refusal leaves a temporary behind; the Lum-net.jpg listed here is the pipe itself.
  EXPECT_EQ(Entries(Temp()), (std::vector<std::string>{"Lum-gif.jpg", "Lum-net.jpg"}));
}

}  // namespace
