// The install tree of `cmake --install` into a scratch prefix: every file where the desktop and
// the launcher look for it, the desktop entry and the AppStream metadata valid, the man pages
// rendering without a warning, and the installed launcher finding its installed mirror.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "tests/e2e/Desktop.h"
#include "tests/packaging/Command.h"
#include "tests/support/Scratch.h"

namespace {

namespace fs = std::filesystem;
using packaging::RunCommand;

class InstallTree : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_prefix = new std::string(lumastra_test::MakeScratchFolder("lumastra-install"));
    const auto install = RunCommand({CMAKE_COMMAND, "--install", LUMASTRA_BUILD_DIR, "--prefix", *s_prefix});
    ASSERT_EQ(install.status, 0) << install.out << install.err;
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    if (s_prefix) fs::remove_all(*s_prefix, ec);
    delete s_prefix;
    s_prefix = nullptr;
  }
  static fs::path In(const std::string& dir, const std::string& name) {
    return fs::path(*s_prefix) / dir / name;
  }

  static std::string* s_prefix;
};
std::string* InstallTree::s_prefix = nullptr;

TEST_F(InstallTree, PutsEachFileWhereItIsLookedFor) {
  struct Expected {
    fs::path path;
    bool executable;
  };
  const Expected files[] = {
      {In(INSTALL_BINDIR, "lumastra"), true},
      {In(INSTALL_BINDIR, "lumastra-show"), true},
      {In(INSTALL_LIBEXECDIR, "lumastra/picture-mirror"), true},
      {In(INSTALL_LIBEXECDIR, "lumastra/picture-converter"), true},
      {In(INSTALL_DATADIR, "applications/org.example.Lumastra.desktop"), false},
      {In(INSTALL_DATADIR, "metainfo/org.example.Lumastra.metainfo.xml"), false},
      {In(INSTALL_DATADIR, "icons/hicolor/48x48/apps/org.example.Lumastra.png"), false},
      {In(INSTALL_DATADIR, "icons/hicolor/scalable/apps/org.example.Lumastra.svg"), false},
      {In(INSTALL_MANDIR, "man1/lumastra.1"), false},
      {In(INSTALL_MANDIR, "man1/lumastra-show.1"), false},
      {In(INSTALL_DATADIR, "bash-completion/completions/lumastra-show"), false},
  };
  for (const Expected& f : files) {
    SCOPED_TRACE(f.path.string());
    EXPECT_TRUE(fs::is_regular_file(f.path));
    EXPECT_EQ(::access(f.path.c_str(), X_OK) == 0, f.executable);
  }
}

TEST_F(InstallTree, DesktopEntryIsValidAndStartsTheInstalledLauncher) {
  const fs::path entry = In(INSTALL_DATADIR, "applications/org.example.Lumastra.desktop");
  const auto check = RunCommand({"desktop-file-validate", entry});
  EXPECT_EQ(check.status, 0);
  EXPECT_EQ(check.out + check.err, "");
  const std::string text = e2e::ReadFile(entry);
  // A file manager hands it the pictures chosen. It claims no folders: where no file manager is
  // installed it would become the opener of every folder.
  EXPECT_NE(text.find("\nExec=lumastra-show %F\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nMimeType=image/jpeg;"), std::string::npos) << text;
  EXPECT_EQ(text.find("inode/directory"), std::string::npos) << text;
}

TEST_F(InstallTree, AppStreamMetadataValidates) {
  const auto check = RunCommand({"appstreamcli", "validate", "--strict", "--no-net",
                                 In(INSTALL_DATADIR, "metainfo/org.example.Lumastra.metainfo.xml")});
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  // Pedantic remarks may come (the id's upper-case letters); no information, warning or error.
  for (const char* tag : {"I: ", "W: ", "E: "})
    EXPECT_EQ(check.out.find(tag), std::string::npos) << check.out;
}

TEST_F(InstallTree, ManPagesRenderWithoutWarnings) {
  for (const char* page : {"lumastra", "lumastra-show"}) {
    SCOPED_TRACE(page);
    const auto man =
        RunCommand({"man", "--warnings=all", "-l", In(INSTALL_MANDIR, std::string("man1/") + page + ".1")},
                   {{"MANWIDTH", "80"}, {"MANPAGER", "cat"}, {"PAGER", "cat"}, {"LC_ALL", "C.UTF-8"}});
    EXPECT_EQ(man.status, 0);
    EXPECT_EQ(man.err, "");
    EXPECT_NE(man.out.find("NAME"), std::string::npos);
    EXPECT_NE(man.out.find(std::string(page) + " - "), std::string::npos) << man.out;
  }
}

TEST_F(InstallTree, InstalledLauncherFindsItsMirrorAndProgram) {
  const std::string folder = lumastra_test::MakeScratchFolder("lumastra-empty");
  const std::string launcher = In(INSTALL_BINDIR, "lumastra-show");
  // An empty folder is refused only after both programs have been found; one missing is exit 1.
  const auto empty = RunCommand({launcher, folder});
  EXPECT_EQ(empty.status, 2);
  EXPECT_NE(empty.err.find(folder + ": no pictures"), std::string::npos) << empty.err;
  const fs::path mirror = In(INSTALL_LIBEXECDIR, "lumastra/picture-mirror");
  fs::rename(mirror, mirror.string() + ".away");
  const auto missing = RunCommand({launcher, folder});
  fs::rename(mirror.string() + ".away", mirror);
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("cannot find " + mirror.string()), std::string::npos) << missing.err;
  const auto help = RunCommand({launcher, "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("usage: lumastra-show [PATH...]\n", 0), 0u) << help.out;
  ::rmdir(folder.c_str());
}

// The README's way to remove what `cmake --install` put under /usr/local, run as it says on an
// install of its own: the files go, and so do the folders the install made, all but the ones
// every prefix has.
TEST(Uninstall, TheReadmesCommandsLeaveOnlyThePrefixsOwnFolders) {
  const fs::path scratch = lumastra_test::MakeScratchFolder("lumastra-uninstall");
  const fs::path prefix = scratch / "prefix";
  const auto install = RunCommand({CMAKE_COMMAND, "--install", LUMASTRA_BUILD_DIR, "--prefix", prefix});
  ASSERT_EQ(install.status, 0) << install.out << install.err;
  // The build's own manifest is every install's (other tests install too): this one lists its files.
  const fs::path manifest = scratch / "install_manifest.txt";
  {
    std::ofstream list(manifest);
    for (const auto& e : fs::recursive_directory_iterator(prefix))
      if (!e.is_directory()) list << e.path().string() << '\n';
  }

  // The first block of indented lines after "to remove them", continuation lines joined.
  std::istringstream readme(e2e::ReadFile(LUMASTRA_SOURCE_DIR "/README.md"));
  std::string script, line;
  while (std::getline(readme, line) && line.find("to remove them") == std::string::npos) {
  }
  while (std::getline(readme, line) && line.rfind("    ", 0) != 0) {
  }
  for (; readme && line.rfind("    ", 0) == 0; std::getline(readme, line)) {
    line = line.substr(4);
    if (!line.empty() && line.back() == '\\') {
      script += line.substr(0, line.size() - 1);
    } else {
      script += line + '\n';
    }
  }
  ASSERT_NE(script.find("rm -f"), std::string::npos) << script;
  auto replaceAll = [&](const std::string& from, const std::string& to) {
    for (auto at = script.find(from); at != std::string::npos; at = script.find(from, at + to.size()))
      script.replace(at, from.size(), to);
  };
  replaceAll("build/rel/install_manifest.txt", manifest.string());
  replaceAll("/usr/local", prefix.string());
  replaceAll("sudo ", "");
  const auto run = RunCommand({"sh", "-ec", script});
  EXPECT_EQ(run.status, 0) << script << run.out << run.err;

  std::set<std::string> left;
  for (const auto& e : fs::recursive_directory_iterator(prefix))
    left.insert(fs::relative(e.path(), prefix).string());
  EXPECT_EQ(left, (std::set<std::string>{INSTALL_BINDIR, INSTALL_DATADIR, INSTALL_MANDIR})) << script;
  std::error_code ec;
  fs::remove_all(scratch, ec);
}

}  // namespace
