// The main frame of the real program, offscreen: place and size, title, menus, accelerators.

#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTimer>

#include "platform/testing/Run.h"
#include "resources/Resource.h"
#include "tests/shell/AppHarness.h"
#include "tests/support/FakeXdgOpen.h"
#include "tests/support/ViewPeer.h"

namespace {
using namespace shell_test;

class FrameTest : public ::testing::Test {
 protected:
  const ScopedWorkerStarter noDownloads{&NoDownloads};

  void SetUp() override {
    CommandLine({});
    platform::testing::BeginRun();
    ASSERT_TRUE(theApp.InitInstance());
    ASSERT_NE(Frame(), nullptr);
  }
  void TearDown() override {
    if (Frame()) {
      EXPECT_EQ(ExitAndRun(), 0);
    }
  }
  Scratch scratch;
  Answers answers;
};

TEST_F(FrameTest, CoversThePrimaryScreenFromItsCornerAndIsNotMaximized) {
  QWidget* window = FrameWidget();
  const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
  ASSERT_FALSE(screen.isEmpty());
  EXPECT_EQ(window->frameGeometry().topLeft(), QPoint(0, 0));
  EXPECT_EQ(window->frameGeometry().size(), screen);
  EXPECT_FALSE(window->isMaximized());
  EXPECT_TRUE(window->isVisible());
  // An ordinary overlapped window; the title bit is gone, the prefix bit it brought stays.
  EXPECT_EQ(Frame()->GetStyle(), WS_OVERLAPPEDWINDOW | FWS_PREFIXTITLE | WS_VISIBLE);
  // The view is the frame's only child and fills its client area.
  CRect client, view;
  Frame()->GetClientRect(&client);
  View()->GetWindowRect(&view);
  EXPECT_EQ(view.Size(), client.Size());
}

// Each activation of the frame, not only the first, reaches the view, which hands the keyboard
// focus to the pane: after another window was in front the pane's keys work again.
TEST_F(FrameTest, EveryActivationGivesThePaneTheKeyboardFocus) {
  CWnd* pane = &Peek(*View()).m_wndPicture;
  QWidget other;
  other.show();
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    QApplication::setActiveWindow(&other);
    Pump();
    ASSERT_NE(CWnd::GetFocus(), pane);
    // Nothing in the frame keeps the focus meanwhile (Qt would give back what it had).
    if (QWidget* focus = FrameWidget()->focusWidget()) focus->clearFocus();
    QApplication::setActiveWindow(FrameWidget());
    Pump();
    EXPECT_EQ(CWnd::GetFocus(), pane);
  }
}

// A new resolution or another primary screen: the frame covers the primary screen again, however
// it was moved or sized meanwhile, and the view fills it.
TEST_F(FrameTest, CoversThePrimaryScreenAgainWhenTheDisplayChanges) {
  const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
  Frame()->MoveWindow(40, 30, 500, 400, TRUE);
  Pump();
  ASSERT_EQ(FrameWidget()->frameGeometry(), QRect(40, 30, 500, 400));
  Frame()->SendMessage(WM_DISPLAYCHANGE, 32, MAKELPARAM(screen.width(), screen.height()));
  Pump();
  EXPECT_EQ(FrameWidget()->frameGeometry(), QRect(QPoint(0, 0), screen));
  CRect client, view;
  Frame()->GetClientRect(&client);
  View()->GetWindowRect(&view);
  EXPECT_EQ(view.Size(), client.Size());
}

TEST_F(FrameTest, TitleStaysAfterNewOpenAndSave) {
  EXPECT_EQ(Title(), kTitle);
  Press(Qt::Key_N);
  EXPECT_EQ(Title(), kTitle);
  answers.dialogAnswers.push_back(CString(scratch.File("picture.txt", "any").c_str()));
  Press(Qt::Key_O);
  EXPECT_EQ(Doc()->GetTitle(), "picture");
  EXPECT_EQ(Title(), kTitle);
  Press(Qt::Key_N);
  answers.dialogAnswers.push_back(CString((scratch.Dir() / "saved.dat").c_str()));
  Press(Qt::Key_S);
  EXPECT_EQ(Doc()->GetTitle(), "saved");
  EXPECT_EQ(Title(), kTitle);
  EXPECT_TRUE(answers.boxes.empty());
}

TEST_F(FrameTest, MenuBarHoldsTheResourceMenus) {
  auto* window = qobject_cast<QMainWindow*>(FrameWidget());
  ASSERT_NE(window, nullptr);
  struct Item {
    const char* popup;
    const char* text;
  };
  const std::vector<Item> expected{{"&File", "E&xit"},    {"Speed", "Slow"},
                                   {"Speed", "Medium"},   {"Speed", "Fast"},
                                   {"&Help", "Web Site"}, {"&Help", "&About Lumastra..."}};
  std::vector<std::pair<std::string, std::string>> seen;
  for (QAction* top : window->menuBar()->actions()) {
    ASSERT_NE(top->menu(), nullptr);
    for (QAction* item : top->menu()->actions()) {
      seen.emplace_back(top->text().toStdString(), item->text().toStdString());
      EXPECT_TRUE(item->isEnabled());
      EXPECT_FALSE(item->isChecked());
    }
  }
  ASSERT_EQ(seen.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(seen[i].first, expected[i].popup);
    EXPECT_EQ(seen[i].second, expected[i].text);
  }
}

// File > Exit and the close box both reach the frame as WM_CLOSE, which ends the run.
class WayOutTest : public FrameTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(WayOutTest, EndsTheRunWithCodeZeroAndAsksNothing) {
  EXPECT_EQ(LeaveBy(GetParam()), 0);
  EXPECT_EQ(Frame(), nullptr);
  EXPECT_TRUE(answers.boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(FileExitAndCloseBox, WayOutTest, ::testing::Values("FileExit", "CloseBox"),
                         [](const auto& info) { return std::string(info.param); });

// The About commands reach the application through the frame: the menu's and the one that no
// menu item carries show the same box.
class AboutCommandTest : public FrameTest, public ::testing::WithParamInterface<UINT> {};

TEST_P(AboutCommandTest, ShowsTheAboutBoxModally) {
  QString title;
  QTimer::singleShot(0, [&title] {
    if (QWidget* box = QApplication::activeModalWidget()) {
      title = box->windowTitle();
      box->close();
    }
  });
  Frame()->SendMessage(WM_COMMAND, GetParam(), 0);
  EXPECT_EQ(title, "About Lumastra.exe");
  EXPECT_NE(Frame(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(AboutAndAppAbout, AboutCommandTest, ::testing::Values(ID_ABOUT, ID_APP_ABOUT),
                         [](const auto& info) {
                           return info.param == ID_ABOUT ? "ID_ABOUT" : "ID_APP_ABOUT";
                         });

TEST_F(FrameTest, HelpWebSiteOpensTheSiteOnce) {
  lumastra_test::FakeXdgOpen opener;
  Frame()->SendMessage(WM_COMMAND, ID_WEB_SITE, 0);
  ASSERT_TRUE(opener.WaitUntilIdle());
  EXPECT_EQ(opener.Calls(), (std::vector<std::vector<std::string>>{{"http://www.lumastra.example/"}}));
}

// Accelerators are the frame's: they reach their handlers wherever the focus is inside it.
struct AcceleratorCase {
  Qt::Key key;
  const char* dialogTitle;
};
void PrintTo(const AcceleratorCase& c, std::ostream* os) { *os << "Ctrl+" << static_cast<char>(c.key); }
class AcceleratorTest : public FrameTest, public ::testing::WithParamInterface<AcceleratorCase> {};

TEST_P(AcceleratorTest, ReachesItsHandlerWhileThePaneHasTheFocus) {
  QApplication::setActiveWindow(FrameWidget());
  Peek(*View()).m_wndPicture.SetFocus();
  ASSERT_EQ(CWnd::GetFocus(), &Peek(*View()).m_wndPicture);
  Press(GetParam().key);
  ASSERT_EQ(answers.dialogs.size(), 1u);
  EXPECT_EQ(answers.dialogs[0].title, GetParam().dialogTitle);
}

INSTANTIATE_TEST_SUITE_P(OpenAndSave, AcceleratorTest,
                         ::testing::Values(AcceleratorCase{Qt::Key_O, "Open"},
                                           AcceleratorCase{Qt::Key_S, "Save As"}),
                         [](const auto& info) {
                           return std::string("Ctrl") + static_cast<char>(info.param.key);
                         });

}  // namespace
