// The Debian package as a user gets it. scripts/package builds it from a copy of the source tree
// (nothing of this build is used) and lints it; the test unpacks it into a scratch root, checks
// what it holds and where, that its desktop files validate and that it names one version
// throughout, and runs the packaged launcher on a folder on a virtual screen: the folder's
// pictures come through the packaged mirror, and SIGTERM ends everything.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/Desktop.h"
#include "tests/packaging/Command.h"
#include "tests/packaging/ProcessTree.h"
#include "tests/support/Scratch.h"
#include "tools/picture-mirror/SamplePicture.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using e2e::kPatience;
using packaging::RunCommand;

// The expected version and date are compiled in from macros, and the tests compare the package's
// file name, control fields, program output, man pages, metainfo and changelog with them. The id
// names the desktop entry, metainfo and icon files, so changing it here changes the expected paths
// as well.
const std::string kVersion = LUMASTRA_VERSION;
const std::string kReleaseDate = LUMASTRA_RELEASE_DATE;
const std::string kAppId = "org.example.Lumastra";

// One entry of `dpkg-deb --contents`.
struct Entry {
  // The first character is the entry's type, 'd' for a directory; the nine after it are the
  // permissions.
  std::string mode;  // "-rwxr-xr-x"
  std::string owner;
  std::string path;  // without the leading "./"
};

// Splits each line at white space into mode, owner, size, date and time, and takes all that is
// left as the path. An empty listing gives an empty vector, which SetUp reports as a failed
// unpacking.
std::vector<Entry> Contents(const std::string& listing) {
  std::vector<Entry> entries;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    Entry e;
    std::string size, date, time;
    fields >> e.mode >> e.owner >> size >> date >> time;
    // Read to the end of the line rather than with >>, so a name with spaces stays whole; std::ws
    // first drops the blanks before it.
    std::getline(fields >> std::ws, e.path);
    // "./usr/bin/lumastra" becomes "usr/bin/lumastra", and the root folder's own "./" becomes an
    // empty path, which the ownership test allows for.
    if (e.path.rfind("./", 0) == 0) e.path.erase(0, 2);
    entries.push_back(e);
  }
  return entries;
}

// A PNG's width and height, from its header.
std::pair<int, int> PngSize(const std::string& bytes) {
  // The 24 bytes are the 8 of the signature, 4 of chunk length, 4 of chunk type, and 4 each for
  // width and height. Anything shorter gives {0, 0}, which equals no icon size, so a missing or
  // cut-off icon fails the comparison instead of being read out of bounds.
  if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0) return {0, 0};
  auto be32 = [&](std::size_t at) {
    int v = 0;
    // Most significant byte first: 00 00 01 00 gives 256. The cast matters for 128, stored as 00
    // 00 00 80: where char is signed, 0x80 would widen to a negative number and spoil the result.
    for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
    return v;
  };
  return {be32(16), be32(20)};
}

// Used both for the expected file list and for the check of each PNG's header, so a size added
// here must be in the package and really have that size.
const std::vector<int> kIconSizes = {16, 32, 48, 64, 128, 256};

// One build serves all the tests, which share its results through the static members. The suite's
// set-up stops at the first step that fails and leaves the members as they are; SetUp then turns
// that state into a failure of each test.
class DebianPackage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    packaging::ClearProxyEnvironment();
    s_scratch = new fs::path(lumastra_test::MakeScratchFolder("lumastra-package"));
    fs::create_directories(Scratch() / "tmp");
    fs::create_directories(Scratch() / "home");
    // The copy of the tree, the build and lintian's unpacking all go under the scratch folder.
    // timeout ends the whole build (its process group) should it hang.
    s_build = new packaging::CommandResult(
        RunCommand({"timeout", "--kill-after=30s", "50m", "bash", LUMASTRA_SOURCE_DIR "/scripts/package",
                    "--out", Scratch() / "deb"},
                   {{"TMPDIR", Scratch() / "tmp"}, {"HOME", Scratch() / "home"}}, 55min));
    // A failed build keeps its result, so that SetUp can print both output streams.
    if (s_build->status != 0) return;
    for (const auto& entry : fs::directory_iterator(Scratch() / "deb")) s_debs.push_back(entry.path());
    // Deb() takes the first element, so it may be called only once the list is known to hold a
    // package.
    if (s_debs.size() != 1) return;
    if (RunCommand({"dpkg-deb", "-x", Deb(), Root()}).status != 0) return;
    // Filled last, after the unpacking has succeeded: a listing with entries therefore also means
    // that Root() is populated.
    s_contents = Contents(RunCommand({"dpkg-deb", "--contents", Deb()}).out);
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    // Set-up may have ended before the folder had a name, so the pointer is checked before it is
    // followed.
    if (s_scratch) fs::remove_all(*s_scratch, ec);
    delete s_scratch;
    delete s_build;
    s_scratch = nullptr;
    s_build = nullptr;
  }
  // The checks follow the order of the set-up's steps, so the first to fail names the step that
  // went wrong. A fatal failure here keeps the test's body from running, which is why the tests
  // use Deb() and Root() without checks of their own.
  void SetUp() override {
    ASSERT_TRUE(s_build) << "no scratch folder";
    ASSERT_EQ(s_build->status, 0) << s_build->out << s_build->err;
    ASSERT_EQ(s_debs.size(), 1u);
    ASSERT_FALSE(s_contents.empty()) << "the package could not be unpacked";
  }

  static fs::path Scratch() { return *s_scratch; }
  static fs::path Root() { return Scratch() / "root"; }
  static fs::path Deb() { return s_debs.front(); }
  // Trailing newlines of the tool's output are trimmed, so that callers can compare a value
  // exactly.
  static std::string Field(const std::string& name) {
    std::string value = RunCommand({"dpkg-deb", "--field", Deb(), name}).out;
    while (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
  }
  // A compressed file of the package, uncompressed.
  static std::string Unzipped(const std::string& path) { return RunCommand({"zcat", Root() / path}).out; }

  static fs::path* s_scratch;
  static packaging::CommandResult* s_build;
  static std::vector<fs::path> s_debs;
  static std::vector<Entry> s_contents;
};
fs::path* DebianPackage::s_scratch = nullptr;
packaging::CommandResult* DebianPackage::s_build = nullptr;
std::vector<fs::path> DebianPackage::s_debs;
std::vector<Entry> DebianPackage::s_contents;

TEST_F(DebianPackage, IsBuiltUnderItsVersionAndLintsClean) {
  std::string arch = RunCommand({"dpkg", "--print-architecture"}).out;
  // For "amd64\n" the last other character is at 4, so the erasing starts at 5. With nothing but
  // newlines, npos + 1 wraps to 0 and the string is emptied.
  arch.erase(arch.find_last_not_of('\n') + 1);
  EXPECT_EQ(Deb().filename().string(), "lumastra_" + kVersion + "_" + arch + ".deb");
  const std::string output = s_build->out + s_build->err;
  // Without this line in the output, the absence of tags below could simply mean that lintian
  // never ran.
  EXPECT_NE(output.find("package: lintian "), std::string::npos) << output;
  std::istringstream lines(output);
  // lintian -I --pedantic: errors, warnings, information and pedantic tags alike.
  for (std::string line; std::getline(lines, line);) {
    // rfind from position 0 matches only at the start of a line, so the same letters further along
    // in a message do no harm.
    for (const char* tag : {"E: ", "W: ", "I: ", "P: "}) EXPECT_NE(line.rfind(tag, 0), 0u) << line;
  }
}

TEST_F(DebianPackage, HoldsExactlyItsFilesInTheFhsPlacesOwnedByRoot) {
  std::set<std::string> expected = {
      "usr/bin/lumastra",
      "usr/bin/lumastra-show",
      "usr/libexec/lumastra/picture-mirror",
      "usr/libexec/lumastra/picture-converter",
      "usr/share/applications/" + kAppId + ".desktop",
      "usr/share/metainfo/" + kAppId + ".metainfo.xml",
      "usr/share/icons/hicolor/scalable/apps/" + kAppId + ".svg",
      "usr/share/man/man1/lumastra.1.gz",
      "usr/share/man/man1/lumastra-show.1.gz",
      "usr/share/bash-completion/completions/lumastra-show",
      "usr/share/doc/lumastra/copyright",
      "usr/share/doc/lumastra/changelog.gz",
  };
  for (int size : kIconSizes)
    expected.insert("usr/share/icons/hicolor/" + std::to_string(size) + "x" + std::to_string(size) +
                    "/apps/" + kAppId + ".png");
  const std::set<std::string> executables = {"usr/bin/lumastra", "usr/bin/lumastra-show",
                                             "usr/libexec/lumastra/picture-mirror",
                                             "usr/libexec/lumastra/picture-converter"};
  std::set<std::string> files;
  // Directories are checked for their mode alone; everything else goes into the set, so that the
  // final comparison catches a file too many as well as one missing.
  for (const Entry& e : s_contents) {
    SCOPED_TRACE(e.path);
    EXPECT_EQ(e.owner, "root/root");
    EXPECT_TRUE(e.path.empty() || e.path.rfind("usr/", 0) == 0);
    if (e.mode[0] == 'd') {
      EXPECT_EQ(e.mode, "drwxr-xr-x");
      continue;
    }
    files.insert(e.path);
    // The whole mode string is compared, so a symbolic link or a set-user-ID bit fails here too.
    EXPECT_EQ(e.mode, executables.count(e.path) ? "-rwxr-xr-x" : "-rw-r--r--");
  }
  EXPECT_EQ(files, expected);
}

TEST_F(DebianPackage, ManPagesAreCompressedAndRenderWithoutWarnings) {
  for (const char* page : {"lumastra", "lumastra-show"}) {
    SCOPED_TRACE(page);
    const fs::path file = Root() / "usr/share/man/man1" / (std::string(page) + ".1.gz");
    EXPECT_EQ(e2e::ReadFile(file).substr(0, 2), "\x1f\x8b");  // gzip
    // Width, pager and locale are fixed so that the rendering doesn't depend on the settings of
    // whoever runs the test.
    const auto man =
        RunCommand({"man", "--warnings=all", "-l", file},
                   {{"MANWIDTH", "80"}, {"MANPAGER", "cat"}, {"PAGER", "cat"}, {"LC_ALL", "C.UTF-8"}});
    EXPECT_EQ(man.status, 0);
    // Warnings are looked for on the error stream, since the exit status alone need not show them.
    EXPECT_EQ(man.err, "");
    // The blank before the dash tells the pages apart: "lumastra - " doesn't occur in
    // "lumastra-show - ".
    EXPECT_NE(man.out.find(std::string(page) + " - "), std::string::npos) << man.out;
  }
}

TEST_F(DebianPackage, DesktopEntryAndAppStreamValidateAndTheIconsHaveTheirSizes) {
  const fs::path entry = Root() / "usr/share/applications" / (kAppId + ".desktop");
  const auto desktop = RunCommand({"desktop-file-validate", entry});
  EXPECT_EQ(desktop.status, 0);
  EXPECT_EQ(desktop.out + desktop.err, "");
  // The newlines on both sides make this a match of a whole line, not of part of a longer key or
  // value.
  EXPECT_NE(e2e::ReadFile(entry).find("\nIcon=" + kAppId + "\n"), std::string::npos);

  // --strict fails on information too (an http address, for one). The id's upper-case letters are
  // a pedantic hint only, which --strict lets pass: the id is the reverse-DNS name that the
  // desktop entry, the icons and the Wayland app id share.
  const auto appstream = RunCommand({"appstreamcli", "validate", "--strict", "--no-net",
                                     Root() / "usr/share/metainfo" / (kAppId + ".metainfo.xml")});
  EXPECT_EQ(appstream.status, 0) << appstream.out << appstream.err;
  for (const char* tag : {"E: ", "W: ", "I: "})
    EXPECT_EQ(appstream.out.find(tag), std::string::npos) << appstream.out;

  for (int size : kIconSizes) {
    SCOPED_TRACE(size);
    const std::string dir = std::to_string(size) + "x" + std::to_string(size);
    EXPECT_EQ(PngSize(e2e::ReadFile(Root() / "usr/share/icons/hicolor" / dir / "apps" / (kAppId + ".png"))),
              std::make_pair(size, size));
  }
  const std::string svg = e2e::ReadFile(Root() / "usr/share/icons/hicolor/scalable/apps" / (kAppId + ".svg"));
  EXPECT_NE(svg.find("<svg"), std::string::npos);
  EXPECT_NE(svg.find("viewBox="), std::string::npos);
}

TEST_F(DebianPackage, DeclaresItsDependencies) {
  // The libraries come from shlibs (lintian, above, finds any that is undeclared); the rest is the
  // package's own choice.
  const std::string depends = Field("Depends");
  // The ", " put in front lets the first dependency match like the others. The blank after the
  // name ends it, so "libc6-dev" doesn't pass for "libc6"; it also means each library must carry a
  // version constraint.
  for (const char* library : {"libc6", "libqt6widgets6", "libcurl4", "libjpeg62-turbo"})
    EXPECT_NE((", " + depends).find(std::string(", ") + library + " "), std::string::npos)
        << library << ": " << depends;
  EXPECT_EQ(Field("Recommends"), "xdg-utils, xdg-user-dirs");
  EXPECT_EQ(Field("Suggests"), "qt6-wayland");
  EXPECT_EQ(Field("Section"), "graphics");
}

TEST_F(DebianPackage, NamesOneVersionAndDateEverywhere) {
  EXPECT_EQ(Field("Version"), kVersion);
  const auto program = RunCommand({Root() / "usr/bin/lumastra", "--version"});
  EXPECT_EQ(program.out.substr(0, program.out.find('\n')), "Lumastra " + kVersion);
  const auto launcher = RunCommand({Root() / "usr/bin/lumastra-show", "--version"});
  EXPECT_EQ(launcher.out, "lumastra-show " + kVersion + "\n");

  const std::string metainfo = e2e::ReadFile(Root() / "usr/share/metainfo" / (kAppId + ".metainfo.xml"));
  EXPECT_NE(metainfo.find("<release version=\"" + kVersion + "\" date=\"" + kReleaseDate + "\"/>"),
            std::string::npos)
      << metainfo;
  for (const char* page : {"lumastra", "lumastra-show"}) {
    const std::string text = Unzipped("usr/share/man/man1/" + std::string(page) + ".1.gz");
    const std::string header = text.substr(0, text.find('\n'));
    EXPECT_NE(header.find(" " + kReleaseDate + " \"Lumastra " + kVersion + "\" "), std::string::npos)
        << header;
  }

  const fs::path changelog = Scratch() / "changelog";
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the next command reads it.
  std::ofstream(changelog) << Unzipped("usr/share/doc/lumastra/changelog.gz");
  EXPECT_EQ(RunCommand({"dpkg-parsechangelog", "-l", changelog, "-S", "Version"}).out, kVersion + "\n");
  const std::time_t stamp =
      std::atoll(RunCommand({"dpkg-parsechangelog", "-l", changelog, "-S", "Timestamp"}).out.c_str());
  // The day is taken in UTC, whatever the machine's time zone: an entry stamped 01:00 +0200 counts
  // as the day before.
  std::tm utc{};
  ::gmtime_r(&stamp, &utc);
  // "%F" writes ten characters, as in YYYY-MM-DD, and a terminator, which fit in the 16.
  char day[16];
  std::strftime(day, sizeof day, "%F", &utc);
  EXPECT_EQ(day, kReleaseDate);
}

TEST_F(DebianPackage, PackagedLauncherShowsAFolderThroughThePackagedMirrorAndSigtermEndsEverything) {
  e2e::VirtualScreen screen(640, 480);
  const fs::path home = Scratch() / "user", folder = home / "holiday";
  fs::create_directories(folder);
  for (const auto& [name, index] : std::vector<std::pair<std::string, int>>{{"a.jpg", 3}, {"b.jpg", 5}})
    std::ofstream(folder / name, std::ios::binary) << mirror::EncodeSamplePicture(index);
  e2e::Environment env = screen.Env();
  env.emplace_back("HOME", home);
  env.emplace_back("XDG_CACHE_HOME", home / "cache");
  env.emplace_back("XDG_CONFIG_HOME", home / "config");
  env.emplace_back("XDG_RUNTIME_DIR", Scratch());  // made by mkdtemp: private, as Qt wants it
  const fs::path output = Scratch() / "show.txt";
  e2e::Process show({Root() / "usr/bin/lumastra-show", folder}, env, output);

  const int port = packaging::LauncherMirrorPort(output, show);
  ASSERT_GT(port, 0) << e2e::ReadFile(output);

  // Three pictures from a folder of two: the sample numbers 3 and 5 in the order of the file
  // names, then 3 again, which shows that the show starts over.
  const std::vector<int> seen = packaging::ShownSequence(screen, show, 3);
  EXPECT_EQ(seen, (std::vector<int>{3, 5, 3})) << e2e::ReadFile(output);

  // The show and the mirror that serve it are the package's own.
  const std::vector<pid_t> children = packaging::Children(show.Pid());
  std::set<fs::path> programs;
  // Read while the show is still running, because a process's exe link can't be followed after it
  // ends. The set makes the order of the children irrelevant.
  for (pid_t child : children) programs.insert(fs::read_symlink("/proc/" + std::to_string(child) + "/exe"));
  EXPECT_EQ(programs, (std::set<fs::path>{Root() / "usr/bin/lumastra",
                                          Root() / "usr/libexec/lumastra/picture-mirror"}));

  // Only the launcher gets the signal. It must end with 0 rather than 143 (128 + 15), so it has to
  // handle the signal itself, and the children noted above must be gone by the time it has ended.
  show.Signal(SIGTERM);
  EXPECT_EQ(show.Wait(kPatience), std::optional<int>(0));
  for (pid_t child : children) EXPECT_FALSE(packaging::Alive(child)) << child;
  EXPECT_TRUE(packaging::PortRefuses(port));
  // Lies under the XDG_CACHE_HOME given to the show above; the two paths must change together, or
  // the checks for absent files would pass without testing anything.
  const fs::path pictures = home / "cache/lumastra/drive_c/temp";
  EXPECT_FALSE(fs::exists(pictures / "Lum-net.jpg"));
  EXPECT_FALSE(fs::exists(pictures / "Lum-gif.jpg"));
  EXPECT_EQ(screen.XDoTool({"search", "--name", "Lumastra"}), "");
}

}  // namespace
