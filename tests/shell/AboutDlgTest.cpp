// The About box as a person meets it: shown offscreen, driven by real key presses and clicks,
// its web site observed through the stand-in xdg-open, so the real shell call runs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include "platform/afx/private/DialogPrivate.h"
#include "platform/afx/private/WndPrivate.h"
#include "platform/testing/ManualClock.h"
#include "platform/win/Timers.h"
#include "resources/Resource.h"
#include "shell/AboutDlg.h"
#include "shell/LumastraApp.h"
#include "shell/WebSite.h"
#include "tests/support/FakeXdgOpen.h"
#include "tests/support/ModalRun.h"

using lumastra_test::FakeXdgOpen;
using lumastra_test::NoXdgOpenOnPath;
using Calls = std::vector<std::vector<std::string>>;

namespace {

// A window that counts its timer ticks and its posted messages, and can run something on either.
class CWitnessWnd : public CWnd {
 public:
  int m_nTicks = 0;
  int m_nPosted = 0;
  std::function<void()> m_onPosted;
  std::function<void()> m_onTick;

 protected:
  void OnTimer(UINT) {
    ++m_nTicks;
    if (m_onTick) m_onTick();
  }
  LRESULT OnWitness(WPARAM, LPARAM) {
    ++m_nPosted;
    if (m_onPosted) m_onPosted();
    return 0;
  }
  DECLARE_MESSAGE_MAP()
};

constexpr UINT WM_WITNESS = WM_USER + 100;

BEGIN_MESSAGE_MAP(CWitnessWnd, CWnd)
  ON_WM_TIMER()
  ON_MESSAGE(WM_WITNESS, OnWitness)
END_MESSAGE_MAP()

QPushButton* Button(QWidget* box, const char* text) {
  for (auto* button : box->findChildren<QPushButton*>())
    if (button->text() == QLatin1String(text)) return button;
  return nullptr;
}
QLabel* Label(QWidget* box, const char* text) {
  for (auto* label : box->findChildren<QLabel*>())
    if (label->text() == QLatin1String(text)) return label;
  return nullptr;
}
QLabel* IconLabel(QWidget* box) {
  for (auto* label : box->findChildren<QLabel*>())
    if (!label->pixmap().isNull()) return label;
  return nullptr;
}

class AboutBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(AfxGetApp(), &theApp);
    // The main frame stands in as a plain top-level window at a known place.
    ASSERT_TRUE(m_main.CreateEx(0, nullptr, "Lumastra", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 120, 80, 900, 640,
                                nullptr, 0));
    theApp.m_pMainWnd = &m_main;
  }
  void TearDown() override {
    theApp.m_pMainWnd = nullptr;
    m_main.DestroyWindow();
  }

  INT_PTR Run(CAboutDlg& dlg, const std::function<void(QWidget* box)>& during) {
    return lumastra_test::RunModal(dlg, during);
  }

  FakeXdgOpen m_opener;
  CWnd m_main;
};

TEST_F(AboutBoxTest, ShowsItsTemplateCentredOverTheMainWindow) {
  CAboutDlg dlg;
  const INT_PTR result = Run(dlg, [&](QWidget* box) {
    EXPECT_EQ(box->windowTitle(), QStringLiteral("About Lumastra.exe"));
    QPushButton* webSite = Button(box, "Web Site");
    QPushButton* ok = Button(box, "OK");
    QLabel* name = Label(box, "Velmora image viewer");
    QLabel* version = Label(box, "Version 3.1");
    QLabel* icon = IconLabel(box);
    ASSERT_TRUE(webSite && ok && name && version && icon);
    EXPECT_EQ(box->findChildren<QPushButton*>().size(), 2);
    EXPECT_EQ(box->findChildren<QLabel*>().size(), 3);
    EXPECT_EQ(webSite->property(platform::kControlIdProperty).toInt(), IDC_WEB_SITE);
    EXPECT_EQ(ok->property(platform::kControlIdProperty).toInt(), IDOK);

    // "OK" above "Web Site" in one column on the right; the two texts beside the icon, the name
    // above the version.
    EXPECT_LT(ok->geometry().bottom(), webSite->geometry().top());
    EXPECT_EQ(ok->geometry().left(), webSite->geometry().left());
    EXPECT_GT(ok->geometry().left(), std::max(name->geometry().right(), version->geometry().right()));
    EXPECT_GT(name->geometry().left(), icon->geometry().right());
    EXPECT_EQ(name->geometry().left(), version->geometry().left());
    EXPECT_LT(name->geometry().bottom(), version->geometry().top());
    EXPECT_EQ(icon->pixmap().size(), QSize(32, 32));
    for (QWidget* w : std::initializer_list<QWidget*>{webSite, ok, name, version, icon})
      EXPECT_TRUE(box->rect().contains(w->geometry())) << w->metaObject()->className();

    EXPECT_TRUE(webSite->isDefault());
    EXPECT_FALSE(ok->isDefault());
    EXPECT_EQ(QApplication::focusWidget(), webSite);

    // Given no parent, the box is owned by the main window while it is shown, and blocks it.
    EXPECT_EQ(dlg.GetParent(), &m_main);
    EXPECT_EQ(QApplication::activeModalWidget(), box);
    const QRect frame = platform::WindowWidget(&m_main)->frameGeometry();
    EXPECT_LE(std::abs(box->frameGeometry().center().x() - frame.center().x()), 1);
    EXPECT_LE(std::abs(box->frameGeometry().center().y() - frame.center().y()), 1);

    // Tab walks the two tab stops in template order and comes round.
    // The focused push button is shown as the default, as Enter would press it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), ok);
    EXPECT_TRUE(ok->isDefault());
    EXPECT_FALSE(webSite->isDefault());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), webSite);
    EXPECT_TRUE(webSite->isDefault());
    EXPECT_FALSE(ok->isDefault());
    dlg.EndDialog(IDCANCEL);
  });
  EXPECT_EQ(result, IDCANCEL);
}

TEST_F(AboutBoxTest, EnterOpensTheWebSiteOnceAndClosesWithOk) {
  CAboutDlg dlg;
  const INT_PTR result =
      Run(dlg, [](QWidget*) { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return); });
  EXPECT_EQ(result, IDOK);
  EXPECT_FALSE(dlg.IsWindow());
  ASSERT_TRUE(m_opener.WaitUntilIdle());
  EXPECT_EQ(m_opener.Calls(), (Calls{{kWebSiteAddress}}));
}

TEST_F(AboutBoxTest, ClickingWebSiteOpensItAndClosesWithOk) {
  CAboutDlg dlg;
  const INT_PTR result =
      Run(dlg, [](QWidget* box) { QTest::mouseClick(Button(box, "Web Site"), Qt::LeftButton); });
  EXPECT_EQ(result, IDOK);
  ASSERT_TRUE(m_opener.WaitUntilIdle());
  EXPECT_EQ(m_opener.Calls(), (Calls{{kWebSiteAddress}}));
}

// Every other way out closes the box without opening anything.
TEST_F(AboutBoxTest, OtherWaysOutOpenNothing) {
  struct Case {
    const char* name;
    std::function<void(QWidget*)> action;
    INT_PTR result;
  };
  const Case cases[] = {
      {"OK clicked", [](QWidget* box) { QTest::mouseClick(Button(box, "OK"), Qt::LeftButton); }, IDOK},
      {"Enter on OK",
       [](QWidget* box) {
         Button(box, "OK")->setFocus(Qt::TabFocusReason);
         QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
       },
       IDOK},
      {"Escape", [](QWidget*) { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape); }, IDCANCEL},
      {"close box", [](QWidget* box) { box->close(); }, IDCANCEL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CAboutDlg dlg;
    EXPECT_EQ(Run(dlg, c.action), c.result);
    EXPECT_FALSE(dlg.IsWindow());
  }
  ASSERT_TRUE(m_opener.WaitUntilIdle());
  EXPECT_TRUE(m_opener.Calls().empty());
}

// The show goes on behind the box: another window's timer and its posted messages are still
// dispatched by the box's modal loop. The witness closes the box from its own handler, so the
// box can only close if the loop delivered to it.
TEST_F(AboutBoxTest, OtherWindowsKeepTheirTimersAndPostsWhileTheBoxIsOpen) {
  CWitnessWnd witness;
  ASSERT_TRUE(witness.CreateEx(0, nullptr, "witness", WS_OVERLAPPED, 0, 0, 50, 50, nullptr, 0));
  CAboutDlg dlg;
  bool boxOpenAtPost = false;
  witness.m_onPosted = [&] {
    boxOpenAtPost = dlg.IsWindow() && dlg.IsWindowVisible();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  };
  const INT_PTR result = Run(dlg, [&](QWidget*) {
    platform::testing::ManualClock clock;
    witness.SetTimer(1, 1000, nullptr);
    clock.AdvanceBy(3500);
    EXPECT_EQ(witness.m_nTicks, 3);
    witness.KillTimer(1);
    ASSERT_TRUE(::PostMessageA(witness.GetSafeHwnd(), WM_WITNESS, 0, 0));
  });
  EXPECT_EQ(result, IDCANCEL);
  EXPECT_EQ(witness.m_nPosted, 1);
  EXPECT_TRUE(boxOpenAtPost);
  witness.DestroyWindow();
}

// The same with a timer on real time: its tick, delivered by the box's loop, closes the box.
// Nothing is timed: the test only waits for the tick to come.
TEST_F(AboutBoxTest, RealTimeTimerOfAnotherWindowFiresInsideTheModalLoop) {
  CWitnessWnd witness;
  ASSERT_TRUE(witness.CreateEx(0, nullptr, "witness", WS_OVERLAPPED, 0, 0, 50, 50, nullptr, 0));
  CAboutDlg dlg;
  witness.m_onTick = [&] {
    witness.KillTimer(7);
    if (dlg.IsWindow()) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  };
  const INT_PTR result = Run(dlg, [&](QWidget*) { witness.SetTimer(7, USER_TIMER_MINIMUM, nullptr); });
  EXPECT_EQ(result, IDCANCEL);
  EXPECT_EQ(witness.m_nTicks, 1);
  witness.DestroyWindow();
}

TEST(OpenWebSite, WithNoOpenerOnPathShowsNothingAndThrowsNothing) {
  NoXdgOpenOnPath noOpener;
  const auto visibleWindows = [] {
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) n += w->isVisible() ? 1 : 0;
    return n;
  };
  const int before = visibleWindows();
  EXPECT_NO_THROW(theApp.OpenWebSite());
  QCoreApplication::processEvents();
  EXPECT_EQ(visibleWindows(), before);
  EXPECT_EQ(lumastra_test::CountOpenerChildren(), 0u);
}

TEST(OpenWebSite, OpensTheOneAddress) {
  FakeXdgOpen opener;
  theApp.OpenWebSite();
  ASSERT_TRUE(opener.WaitUntilIdle());
  EXPECT_EQ(opener.Calls(), (Calls{{"http://www.lumastra.example/"}}));
}

}  // namespace
