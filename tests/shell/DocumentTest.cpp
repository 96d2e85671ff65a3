// The document and the commands around it, on the real program offscreen with the pace timer on
// a manual clock: New and Open re-initialise the view in place, Save writes an empty file, and
// closing never asks anything.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>

#include "fetch/DownloadWorker.h"
#include "platform/testing/ManualClock.h"
#include "platform/testing/Run.h"
#include "platform/win/Timers.h"
#include "resources/Resource.h"
#include "tests/shell/AppHarness.h"
#include "tests/support/ViewPeer.h"
#include "tools/picture-mirror/SamplePicture.h"

namespace {
using namespace shell_test;
using namespace std::chrono_literals;

std::vector<int> g_workersStarted;

void RecordStart(HWND, int nPicture) { g_workersStarted.push_back(nPicture); }

class DocumentTest : public ::testing::Test {
 protected:
  const ScopedWorkerStarter starter{&RecordStart};

  void SetUp() override {
    g_workersStarted.clear();
    CommandLine({});
    platform::testing::BeginRun();
    ASSERT_TRUE(theApp.InitInstance());
    ASSERT_NE(View(), nullptr);
    // The first tick comes and goes: from here on the pace timer runs only if something restarts it.
    clock.AdvanceBy(1000ms);
    ASSERT_TRUE(Peek(*View()).m_bTimerDone);
    ASSERT_FALSE(PaceTimerRuns());
  }
  void TearDown() override {
    if (Frame()) {
      EXPECT_EQ(ExitAndRun(), 0);
    }
    EXPECT_TRUE(answers.boxes.empty()) << answers.boxes.front().text.str();
  }

  // The view's initial update is the one thing that restarts a stopped pace timer.
  bool PaceTimerRuns() const { return platform::testing::TimerRuns(View()->GetSafeHwnd(), 1); }

  // The first picture on screen, as a worker would bring it: the display file, then its message.
  void ShowFirstPicture() {
    std::filesystem::create_directories(scratch.PictureDirectory());
    const std::string jpeg = mirror::EncodeSamplePicture(1);
    std::ofstream(scratch.DisplayFile(), std::ios::binary)
        .write(jpeg.data(), static_cast<std::streamsize>(jpeg.size()));
    ::PostMessageA(View()->GetSafeHwnd(), WM_PICTURE_READY, 1, 0);
    Pump();
    ASSERT_TRUE(Peek(*View()).m_wndPicture.HasPicture());
    ASSERT_EQ(Peek(*View()).m_nPicture, 2);
    clock.AdvanceBy(1000ms);  // the next interval runs out; the show waits for picture 2
    ASSERT_FALSE(PaceTimerRuns());
  }

  platform::testing::ManualClock clock;
  Scratch scratch;
  Answers answers;
};

struct Reinitialise {
  const char* name;
  Qt::Key key;
  bool opensFile;
};
void PrintTo(const Reinitialise& r, std::ostream* os) { *os << r.name; }
class ReinitialiseTest : public DocumentTest, public ::testing::WithParamInterface<Reinitialise> {};

TEST_P(ReinitialiseTest, GivesTheViewAnotherInitialUpdateAndKeepsTitlePictureAndIndex) {
  ShowFirstPicture();
  const CSize picture(Peek(*View()).m_wndPicture.GetPicture().GetWidth(),
                      Peek(*View()).m_wndPicture.GetPicture().GetHeight());
  const std::vector<int> workers = g_workersStarted;
  if (GetParam().opensFile) answers.dialogAnswers.push_back(CString(scratch.File("any.bin", "xyz").c_str()));
  QApplication::setActiveWindow(FrameWidget());
  Peek(*View()).m_wndPicture.SetFocus();

  Press(GetParam().key);

  EXPECT_TRUE(PaceTimerRuns());
  EXPECT_EQ(Title(), kTitle);
  EXPECT_EQ(Peek(*View()).m_nPicture, 2);
  EXPECT_TRUE(Peek(*View()).m_wndPicture.HasPicture());
  EXPECT_EQ(CSize(Peek(*View()).m_wndPicture.GetPicture().GetWidth(),
                  Peek(*View()).m_wndPicture.GetPicture().GetHeight()),
            picture);
  EXPECT_EQ(g_workersStarted, workers);                      // no second worker
  EXPECT_EQ(CWnd::GetFocus(), &Peek(*View()).m_wndPicture);  // the view is already active: no new activation
  EXPECT_EQ(Doc(), dynamic_cast<CLumastraDoc*>(Frame()->GetActiveDocument()));
}

INSTANTIATE_TEST_SUITE_P(NewAndOpen, ReinitialiseTest,
                         ::testing::Values(Reinitialise{"New", Qt::Key_N, false},
                                           Reinitialise{"Open", Qt::Key_O, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DocumentTest, OpenThenCancelChangesNothing) {
  Press(Qt::Key_O);
  ASSERT_EQ(answers.dialogs.size(), 1u);
  const auto& asked = answers.dialogs[0];
  EXPECT_TRUE(asked.open);
  EXPECT_EQ(asked.title, "Open");
  ASSERT_EQ(asked.filters.size(), 1u);
  EXPECT_EQ(asked.filters[0].first, "All Files (*.*)");
  EXPECT_EQ(asked.filters[0].second, "*.*");
  EXPECT_TRUE(asked.flags & OFN_FILEMUSTEXIST);
  EXPECT_TRUE(asked.flags & OFN_HIDEREADONLY);
  EXPECT_FALSE(PaceTimerRuns());
  EXPECT_EQ(Doc()->GetTitle(), "Untitled");
  EXPECT_TRUE(Doc()->GetPathName().IsEmpty());
}

TEST_F(DocumentTest, OpenOfAFileThatCannotBeOpenedSaysSoAndChangesNothing) {
  const auto busy = scratch.File("busy.txt", "busy");
  const int holder = ::open(busy.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);  // another program writes it and denies everyone else
  answers.dialogAnswers.push_back(CString(busy.c_str()));
  Press(Qt::Key_O);
  ::close(holder);
  ASSERT_EQ(answers.boxes.size(), 1u);
  EXPECT_EQ(answers.boxes[0].caption, "Lumastra");
  EXPECT_EQ(answers.boxes[0].text, busy.string() + " is in use by another program.");
  EXPECT_FALSE(PaceTimerRuns());  // no initial update
  EXPECT_TRUE(Doc()->GetPathName().IsEmpty());
  EXPECT_EQ(Doc()->GetTitle(), "Untitled");
  EXPECT_EQ(Content(busy), "busy");
  answers.boxes.clear();
}

TEST_F(DocumentTest, OpenOfTheFileAlreadyOpenOnlyBringsTheFrameToTheFront) {
  const CString file(scratch.File("open.txt", "text").c_str());
  answers.dialogAnswers.push_back(file);
  Press(Qt::Key_O);
  ASSERT_TRUE(PaceTimerRuns());
  EXPECT_EQ(Doc()->GetPathName(), file);
  clock.AdvanceBy(1000ms);
  ASSERT_FALSE(PaceTimerRuns());
  CDocument* before = Doc();

  answers.dialogAnswers.push_back(file);
  Press(Qt::Key_O);
  EXPECT_FALSE(PaceTimerRuns());
  EXPECT_EQ(Doc(), before);
  EXPECT_TRUE(FrameWidget()->isVisible());
}

TEST_F(DocumentTest, SaveWritesAnEmptyFileUnderANewNameAndAsksBeforeReplacing) {
  const auto fresh = scratch.Dir() / "fresh.out";
  answers.dialogAnswers.push_back(CString(fresh.c_str()));
  Press(Qt::Key_S);
  ASSERT_EQ(answers.dialogs.size(), 1u);
  EXPECT_FALSE(answers.dialogs[0].open);
  EXPECT_EQ(answers.dialogs[0].title, "Save As");
  EXPECT_EQ(answers.dialogs[0].proposedName, "Untitled");
  ASSERT_EQ(answers.dialogs[0].filters.size(), 1u);
  EXPECT_EQ(answers.dialogs[0].filters[0].first, "All Files (*.*)");
  EXPECT_TRUE(answers.dialogs[0].flags & OFN_OVERWRITEPROMPT);
  ASSERT_TRUE(std::filesystem::exists(fresh));
  EXPECT_EQ(std::filesystem::file_size(fresh), 0u);
  EXPECT_EQ(Doc()->GetPathName(), CString(fresh.c_str()));
  EXPECT_FALSE(PaceTimerRuns());  // nothing on screen changes

  // A file that exists: the platform asks; "No" goes back to the dialog, which is then cancelled.
  Press(Qt::Key_N);
  const auto existing = scratch.File("keep.out", "keep");
  answers.dialogAnswers.push_back(CString(existing.c_str()));
  answers.boxAnswers.push_back(IDNO);
  Press(Qt::Key_S);
  ASSERT_EQ(answers.boxes.size(), 1u);
  EXPECT_EQ(answers.boxes[0].caption, "Save As");
  EXPECT_NE(answers.boxes[0].text.Find("already exists"), -1);
  EXPECT_EQ((answers.boxes[0].type & MB_TYPEMASK), MB_YESNO);
  EXPECT_EQ(answers.dialogs.size(), 3u);  // asked again after "No", then cancelled
  EXPECT_EQ(Content(existing), "keep");

  // "Yes" replaces it with an empty file.
  answers.dialogAnswers.push_back(CString(existing.c_str()));
  answers.boxAnswers.push_back(IDYES);
  Press(Qt::Key_S);
  EXPECT_EQ(answers.boxes.size(), 2u);
  EXPECT_EQ(std::filesystem::file_size(existing), 0u);
  EXPECT_EQ(Doc()->GetPathName(), CString(existing.c_str()));
  answers.boxes.clear();  // the two questions were the point here
}

TEST_F(DocumentTest, SaveThatCannotCreateTheFileSaysSoAndKeepsTheDocumentAsItWas) {
  const std::string tooLong = (scratch.Dir() / (std::string(300, 'n') + ".out")).string();
  answers.dialogAnswers.push_back(CString(tooLong.c_str()));
  Press(Qt::Key_S);
  ASSERT_EQ(answers.boxes.size(), 1u);
  EXPECT_EQ(answers.boxes[0].caption, "Lumastra");
  EXPECT_EQ(answers.boxes[0].text, tooLong + " contains an invalid path.");
  EXPECT_TRUE(Doc()->GetPathName().IsEmpty());
  EXPECT_EQ(Doc()->GetTitle(), "Untitled");
  EXPECT_FALSE(PaceTimerRuns());
  answers.boxes.clear();
}

TEST_F(DocumentTest, SaveOfAnOpenedFileLeavesItUntouched) {
  const auto opened = scratch.File("mine.txt", "hello");
  const auto written = std::filesystem::last_write_time(opened);
  answers.dialogAnswers.push_back(CString(opened.c_str()));
  Press(Qt::Key_O);
  Press(Qt::Key_S);
  EXPECT_EQ(answers.dialogs.size(), 1u);  // only the Open dialog
  EXPECT_EQ(Content(opened), "hello");
  EXPECT_EQ(std::filesystem::last_write_time(opened), written);
}

TEST_F(DocumentTest, ClosingNeverAsksWhateverCameBefore) {
  Press(Qt::Key_N);
  answers.dialogAnswers.push_back(CString(scratch.File("a.txt", "a").c_str()));
  Press(Qt::Key_O);
  Press(Qt::Key_S);
  Press(Qt::Key_N);
  Press(Qt::Key_S);  // cancelled
  EXPECT_FALSE(Doc()->IsModified());
  EXPECT_EQ(ExitAndRun(), 0);
  EXPECT_EQ(Frame(), nullptr);
}

}  // namespace
