// Start-up and shutdown of the real program, run in this process as the entry point runs it:
// the registry keys, every form of the command line, and what exit leaves behind.

#include <sys/stat.h>

#include <QTimer>
#include <map>

#include "platform/testing/Run.h"
#include "tests/shell/AppHarness.h"

namespace {
using namespace shell_test;
namespace fs = std::filesystem;

// Every entry under the registry root with its kind and its change time: a run that writes or
// creates anything changes this.
std::map<std::string, std::string> RegistrySnapshot(const Scratch& scratch) {
  // The root itself gets no entry, only what lies below it. Each key is a path relative to the
  // root, so two snapshots of the same scratch folder compare directly.
  std::map<std::string, std::string> entries;
  const fs::path root = scratch.Dir() / "config/lumastra-registry";
  std::error_code ec;
  // Before the first run there is no registry folder. That gives an empty map, where the directory
  // iterator below would throw.
  if (!fs::exists(root, ec)) return entries;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    struct stat st {};
    ::lstat(e.path().c_str(), &st);
    // The change time goes down to nanoseconds, so even rewriting a value with the same content
    // shows up as a difference. Adding or removing an entry also changes the time of the directory
    // that holds it.
    entries[fs::relative(e.path(), root).string()] = std::string(e.is_directory() ? "key " : "value ") +
                                                     std::to_string(st.st_mtim.tv_sec) + "." +
                                                     std::to_string(st.st_mtim.tv_nsec);
  }
  return entries;
}

// Drops the change times, which differ from run to run, and marks a key with a trailing slash. For
// example, "Software" with the kind text "key 12.5" becomes "Software/", while a value keeps its
// bare name. The map keeps the names sorted, so an expected list has to be in that order too.
std::vector<std::string> Names(const std::map<std::string, std::string>& snapshot) {
  std::vector<std::string> names;
  for (const auto& [name, kind] : snapshot) names.push_back(name + (kind.rfind("key", 0) == 0 ? "/" : ""));
  return names;
}

class StartupTest : public ::testing::Test {
 protected:
  // Declared before the other members, so it is destroyed after them and stays in place for the
  // whole test.
  const ScopedWorkerStarter noDownloads{&NoDownloads};

  // The whole run as the entry point makes it; File > Exit as soon as the loop runs.
  int Run(std::vector<std::string> args) {
    CommandLine(std::move(args));
    // A zero timer fires only once an event loop runs. A run that ends before its loop leaves the
    // timer pending, so there may be no main window when it does fire; hence the null check. The
    // command is posted, not sent, so the exit is handled from the message queue and not inside
    // the timer's callback.
    QTimer::singleShot(0, [] {
      if (CWnd* main = AfxGetMainWnd()) ::PostMessageA(main->GetSafeHwnd(), WM_COMMAND, ID_APP_EXIT, 0);
    });
    const int code = platform::RunApplication();
    DeleteLeftovers();
    return code;
  }

  // These paths must name the same files as DownloadFile() and DisplayFile(). Otherwise the checks
  // that both are gone after exit would pass without anything having been deleted.
  void PutPictureFiles() {
    fs::create_directories(scratch.PictureDirectory());
    scratch.File("cache/lumastra/drive_c/temp/Lum-net.jpg", "net");
    scratch.File("cache/lumastra/drive_c/temp/Lum-gif.jpg", "gif");
  }

  Scratch scratch;
  Answers answers;
  // The count runs on over all runs within one test; a test that makes two runs has to compare it
  // with the count after the first.
  ShownWindows shown;
};

TEST_F(StartupTest, TheKeysAreCreatedEmptyAndASecondRunChangesNothing) {
  ASSERT_EQ(Run({}), 0);
  const auto first = RegistrySnapshot(scratch);
  // Every name ends in a slash, so there are only keys here and not a single value.
  EXPECT_EQ(Names(first),
            (std::vector<std::string>{"Software/", "Software/Local AppWizard-Generated Applications/",
                                      "Software/Local AppWizard-Generated Applications/Lumastra/",
                                      "Software/Local AppWizard-Generated Applications/Lumastra/Settings/"}));
  EXPECT_GE(shown.count, 1);

  ASSERT_EQ(Run({}), 0);
  EXPECT_EQ(RegistrySnapshot(scratch), first);
  EXPECT_TRUE(answers.boxes.empty());
}

TEST_F(StartupTest, AFileThatDoesNotExistIsReportedAndTheProgramEndsWithoutAWindow) {
  // With the files in place beforehand, their absence at the end shows that the clean-up also
  // happens when start-up gives up.
  PutPictureFiles();
  const std::string missing = (scratch.Dir() / "no-such-folder/none.jpg").string();
  EXPECT_EQ(Run({missing}), 0);
  ASSERT_EQ(answers.boxes.size(), 1u);
  EXPECT_EQ(answers.boxes[0].caption, "Lumastra");
  EXPECT_EQ(answers.boxes[0].text, missing + " was not found.");
  EXPECT_EQ(shown.count, 0);
  EXPECT_EQ(AfxGetMainWnd(), nullptr);
  EXPECT_FALSE(fs::exists(scratch.DownloadFile()));
  EXPECT_FALSE(fs::exists(scratch.DisplayFile()));
}

TEST_F(StartupTest, ExitWithNeitherPictureFileIsQuiet) {
  ASSERT_FALSE(fs::exists(scratch.DisplayFile()));
  EXPECT_EQ(Run({}), 0);
  EXPECT_TRUE(answers.boxes.empty());
  EXPECT_TRUE(fs::is_directory(scratch.Dir() / "cache/lumastra/drive_c"));
}

TEST_F(StartupTest, ExitDeletesBothPictureFilesAndKeepsTheirDirectory) {
  PutPictureFiles();
  EXPECT_EQ(Run({}), 0);
  EXPECT_FALSE(fs::exists(scratch.DownloadFile()));
  EXPECT_FALSE(fs::exists(scratch.DisplayFile()));
  EXPECT_TRUE(fs::is_directory(scratch.PictureDirectory()));
}

// The session manager's quit (Qt's quit request) is the end of the session: the frame is told,
// the documents close and ExitInstance runs, without the frame's own close.
TEST_F(StartupTest, TheSessionManagersQuitTakesTheEndOfSessionRoad) {
  // The steps of a run are spelled out here because Run() would post the Exit command, which is
  // the other way out.
  PutPictureFiles();
  CommandLine({});
  platform::testing::BeginRun();
  ASSERT_TRUE(theApp.InitInstance());
  QTimer::singleShot(0, [] { QCoreApplication::quit(); });
  EXPECT_EQ(theApp.Run(), 0);
  EXPECT_FALSE(fs::exists(scratch.DownloadFile()));
  EXPECT_FALSE(fs::exists(scratch.DisplayFile()));
  // The loop ended through Qt's quit and not through a quit message of the program's own.
  EXPECT_FALSE(platform::testing::QuitWasRequested());
  ASSERT_NE(Frame(), nullptr);  // its window would go with the process
  // On this road the frame outlives the loop, so the test destroys it itself before the leftovers
  // are deleted.
  Frame()->DestroyWindow();
  DeleteLeftovers();
  EXPECT_TRUE(answers.boxes.empty());
}

struct Unregistration {
  const char* name;
  std::vector<std::string> args;
  bool message;
};
void PrintTo(const Unregistration& u, std::ostream* os) { *os << u.name; }
class UnregisterTest : public StartupTest, public ::testing::WithParamInterface<Unregistration> {};

TEST_P(UnregisterTest, RemovesTheKeysSaysSoAndEndsWithoutAWindow) {
  // A normal run first creates the keys; without it their removal would prove nothing.
  ASSERT_EQ(Run({}), 0);
  const int windowsOfTheFirstRun = shown.count;
  ASSERT_TRUE(fs::is_directory(scratch.AppKey()));

  EXPECT_EQ(Run(GetParam().args), 0);
  // AppKey() is the program's own key. Its parent, the applications key, must go as well, and the
  // level above that is Software.
  EXPECT_FALSE(fs::exists(scratch.AppKey().parent_path()));
  EXPECT_TRUE(fs::is_directory(scratch.AppKey().parent_path().parent_path()));  // Software stays
  EXPECT_EQ(shown.count, windowsOfTheFirstRun);
  if (GetParam().message) {
    ASSERT_EQ(answers.boxes.size(), 1u);
    EXPECT_EQ(answers.boxes[0].caption, "Lumastra");
    EXPECT_EQ(answers.boxes[0].text,
              "System registry entries have been removed and the INI file (if any) was deleted.");
  } else {
    EXPECT_TRUE(answers.boxes.empty());
  }
}

// The spellings differ in case on purpose: these switches match in any case. Together with
// -Embedding the keys are removed without a message box.
INSTANTIATE_TEST_SUITE_P(Switches, UnregisterTest,
                         ::testing::Values(Unregistration{"Unregister", {"-Unregister"}, true},
                                           Unregistration{"unregserver", {"-unregserver"}, true},
                                           Unregistration{
                                               "EmbeddingUnregister", {"-Embedding", "-UNREGISTER"}, false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct Ending {
  const char* name;
  std::vector<std::string> args;  // "FILE" stands for an existing file, "FIFO" for a pipe nobody writes
  bool window;
};
void PrintTo(const Ending& e, std::ostream* os) { *os << e.name; }
class CommandLineRunTest : public StartupTest, public ::testing::WithParamInterface<Ending> {};

TEST_P(CommandLineRunTest, EndsWithCodeZeroShowingAWindowOnlyForAStart) {
  const auto file = scratch.File("doc.txt", "unchanged");
  const auto fifo = scratch.Dir() / "pipe";
  // Opening a pipe for reading normally blocks until someone writes. A start that did so would
  // hang here instead of ending with code zero.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::vector<std::string> args;
  // The parameters are built before any scratch folder exists, so the real paths can only be
  // filled in here.
  for (const auto& a : GetParam().args)
    args.push_back(a == "FILE" ? file.string() : a == "FIFO" ? fifo.string() : a);
  EXPECT_EQ(Run(args), 0);
  EXPECT_EQ(shown.count > 0, GetParam().window);
  EXPECT_TRUE(answers.boxes.empty());
  EXPECT_EQ(Content(file), "unchanged");
  EXPECT_EQ(AfxGetMainWnd(), nullptr);
}

// -P in capitals is not the print switch -p: it is ignored and the program starts normally, with a
// window.
INSTANTIATE_TEST_SUITE_P(
    Switches, CommandLineRunTest,
    ::testing::Values(Ending{"Print", {"-p", "FILE"}, false},
                      Ending{"PrintTo", {"-pt", "FILE", "printer", "driver", "port"}, false},
                      Ending{"Dde", {"-dde"}, false}, Ending{"Embedding", {"-Embedding"}, true},
                      Ending{"Automation", {"-AUTOMATION"}, true}, Ending{"FileName", {"FILE"}, true},
                      Ending{"NamedPipe", {"FIFO"}, true}, Ending{"UnknownSwitch", {"-P"}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// What the parsing makes of each form, before anything is carried out.
struct Parse {
  std::vector<std::string> args;
  CCommandLineInfo::ShellCommand command;
  const char* file;
  const char* printer;
  BOOL embedded;
  BOOL automated;
};
void PrintTo(const Parse& p, std::ostream* os) {
  // An empty list would otherwise print as nothing in a failure message.
  if (p.args.empty()) *os << "no arguments";
  for (std::size_t i = 0; i < p.args.size(); ++i) *os << (i ? " " : "") << p.args[i];
}
class ParseTest : public ::testing::TestWithParam<Parse> {};

// Only the parsing runs, without InitInstance, so no window, registry key or file is involved and
// the file names need not exist.
TEST_P(ParseTest, ReadsTheCommandLineAsTheFrameworkDoes) {
  CommandLine(GetParam().args);
  CCommandLineInfo info;
  theApp.ParseCommandLine(info);
  EXPECT_EQ(info.m_nShellCommand, GetParam().command);
  EXPECT_EQ(info.m_strFileName, GetParam().file);
  EXPECT_EQ(info.m_strPrinterName, GetParam().printer);
  EXPECT_EQ(info.m_bRunEmbedded, GetParam().embedded);
  EXPECT_EQ(info.m_bRunAutomated, GetParam().automated);
}

using C = CCommandLineInfo;
// The print and DDE switches match only in lower case: -DDE leaves the default FileNew, and -P
// with a.jpg just opens a.jpg. The embedding, automation and unregister switches match in any
// case. Of two file names the first one counts, and after -pt the names are taken in order as
// file, then printer.
INSTANTIATE_TEST_SUITE_P(
    Forms, ParseTest,
    ::testing::Values(
        Parse{{}, C::FileNew, "", "", FALSE, FALSE},
        Parse{{"/home/u/a.jpg"}, C::FileOpen, "/home/u/a.jpg", "", FALSE, FALSE},
        Parse{{"a.jpg", "b.jpg"}, C::FileOpen, "a.jpg", "", FALSE, FALSE},
        Parse{{"-p", "a.jpg"}, C::FilePrint, "a.jpg", "", FALSE, FALSE},
        Parse{{"-pt", "a.jpg", "lp0", "drv", "port"}, C::FilePrintTo, "a.jpg", "lp0", FALSE, FALSE},
        Parse{{"-P", "a.jpg"}, C::FileOpen, "a.jpg", "", FALSE, FALSE},
        Parse{{"-dde"}, C::FileDDE, "", "", FALSE, FALSE}, Parse{{"-DDE"}, C::FileNew, "", "", FALSE, FALSE},
        Parse{{"-embedding"}, C::FileNew, "", "", TRUE, FALSE},
        Parse{{"-Automation"}, C::FileNew, "", "", FALSE, TRUE},
        Parse{{"-UnRegServer"}, C::AppUnregister, "", "", FALSE, FALSE},
        Parse{{"-unregister"}, C::AppUnregister, "", "", FALSE, FALSE}));

}  // namespace
