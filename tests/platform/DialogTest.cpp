// The platform's dialog boxes built from templates of the test's own, shown offscreen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <functional>
#include <string>

#include "platform/afx/Dialog.h"
#include "platform/afx/Resources.h"
#include "platform/afx/private/DialogPrivate.h"
#include "platform/afx/private/WndPrivate.h"
#include "tests/support/ModalRun.h"

namespace {

// Builds modal boxes from static templates and checks their size, texts, focus order and the ways
// they end. The templates are registered once for the suite, before a test constructs its
// CTraceDlg. Run then takes the dialog and a callback, which gets the box's widget while the box
// is up and brings it to an end, by input or by EndDialog. CTraceDlg's overrides append a word to
// m_trace as the framework calls them, so a test can compare both the modal result and the order
// of calls.
constexpr UINT IDD_SAMPLE = 9100;
constexpr UINT IDD_NO_DEFAULT = 9101;
// Left out of kTemplates on purpose: the test for a missing template needs an id that nothing
// registers.
constexpr UINT IDD_MISSING = 9199;
constexpr int IDC_FIRST = 2001;
constexpr int IDC_SECOND = 2002;
constexpr int IDC_NOT_A_STOP = 2003;

// Carries no WS_TABSTOP, so a control has to add that style itself to be a stop.
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
// The order matters to the tests. "Skipped" stands before "First" but is no tab stop, so the first
// focus must pass over it, yet it is the control right after the first static. "Second" is the
// default button while "First" gets the focus, which tells the two meanings of Enter apart. The
// last static has nothing after it.
constexpr DialogControlResource kSampleControls[] = {
    {"STATIC", -1, "Fish && &Chips", 7, 7, 100, 8, kChild | SS_LEFT},
    {"BUTTON", IDC_NOT_A_STOP, "Skipped", 7, 40, 50, 14, kChild | BS_PUSHBUTTON},
    {"BUTTON", IDC_FIRST, "First", 7, 20, 50, 14, kChild | BS_PUSHBUTTON | WS_TABSTOP},
    {"STATIC", -1, "Fish && &Chips", 7, 60, 100, 8, kChild | SS_LEFT | SS_NOPREFIX},
    {"BUTTON", IDC_SECOND, "Second", 60, 20, 50, 14, kChild | BS_DEFPUSHBUTTON | WS_TABSTOP},
    {"STATIC", -1, "Last &word", 7, 75, 100, 8, kChild | SS_LEFT},
};
constexpr DWORD kBoxStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
// Neither a default button nor a tab stop, so Enter finds no button to press.
constexpr DialogControlResource kNoDefaultControls[] = {
    {"BUTTON", IDC_FIRST, "First", 7, 7, 50, 14, kChild | BS_PUSHBUTTON},
};
constexpr DialogTemplateResource kTemplates[] = {
    {IDD_SAMPLE, kBoxStyle | DS_CENTER, 0, 0, 0, 200, 90, "Sample", "MS Sans Serif", 8, kSampleControls},
    {IDD_NO_DEFAULT, kBoxStyle, 0, 0, 0, 80, 30, "No default", "MS Sans Serif", 8, kNoDefaultControls},
};

// Writes down what the framework calls, in order.
class CTraceDlg : public CDialog {
 public:
  explicit CTraceDlg(UINT id) : CDialog(id) {}
  std::string m_trace;
  bool m_bRefuseCancel = false;

 protected:
  // Writes its word before calling the base, whose work includes the first data exchange; hence
  // "init load " and not the other way round.
  BOOL OnInitDialog() override {
    m_trace += "init ";
    return CDialog::OnInitDialog();
  }
  void DoDataExchange(CDataExchange* pDX) override { m_trace += pDX->m_bSaveAndValidate ? "save " : "load "; }
  void OnOK() override {
    m_trace += "ok ";
    CDialog::OnOK();
  }
  // Ending the box is the base's part. With m_bRefuseCancel set the call is still traced, but the
  // box stays up.
  void OnCancel() override {
    m_trace += "cancel ";
    if (!m_bRefuseCancel) CDialog::OnCancel();
  }
  // Ends the box directly with the button's own id, without going through OnOK, so no "save "
  // follows in the trace.
  void OnFirst() {
    m_trace += "first ";
    EndDialog(IDC_FIRST);
  }
  void OnSecond() {
    m_trace += "second ";
    EndDialog(IDC_SECOND);
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CTraceDlg, CDialog)
  ON_BN_CLICKED(IDC_FIRST, OnFirst)
  ON_BN_CLICKED(IDC_SECOND, OnSecond)
END_MESSAGE_MAP()

QWidget* Control(QWidget* box, int id, const char* text = nullptr) {
  // Controls are told apart by the id kept in a Qt property. The statics share the id -1, so they
  // need the text as well; it is compared as the widget holds it, after any prefix processing.
  // Null when nothing matches.
  for (QWidget* w : box->findChildren<QWidget*>()) {
    if (w->property(platform::kControlIdProperty).toInt() != id) continue;
    if (!text) return w;
    auto* label = qobject_cast<QLabel*>(w);
    auto* button = qobject_cast<QPushButton*>(w);
    if ((label && label->text() == QString::fromUtf8(text)) ||
        (button && button->text() == QString::fromUtf8(text)))
      return w;
  }
  return nullptr;
}

class DialogTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { platform::RegisterDialogTemplates(kTemplates); }

  INT_PTR Run(CDialog& dlg, const std::function<void(QWidget* box)>& during) {
    return lumastra_test::RunModal(dlg, during);
  }
};

// Dialog units follow the box's font: a quarter of its average letter width across, an eighth
// of its height down, the classic dialog font standing for the desktop's own at its size.
TEST_F(DialogTest, DialogUnitsComeFromTheDesktopFontAtTheTemplateSize) {
  CTraceDlg dlg(IDD_SAMPLE);
  Run(dlg, [&](QWidget* box) {
    const QFont font = box->font();
    EXPECT_EQ(font.family(), QApplication::font().family());
    EXPECT_EQ(font.pointSize(), 8);
    const QFontMetrics metrics(font);
    const int letters =
        metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // Halves are rounded up in whole numbers: letters 338 pixels wide together give 338 / 26 = 13,
    // and (13 + 1) / 2 = 7 for an average of 6.5.
    const int avgWidth = (letters / 26 + 1) / 2;  // the average of 52 letters, rounded
    // Adding half the divisor rounds to the nearest pixel. With an average width of 6, 200 units
    // are (1200 + 2) / 4 = 300 pixels.
    EXPECT_EQ(box->width(), (200 * avgWidth + 2) / 4);
    EXPECT_EQ(box->height(), (90 * metrics.height() + 4) / 8);
    // The template's place for "Second", 60, 20 and 50 by 14, written as edges: 60 + 50 = 110 and
    // 20 + 14 = 34. MapDialogRect turns it into pixels in place.
    RECT r{60, 20, 110, 34};
    dlg.MapDialogRect(&r);
    EXPECT_EQ(Control(box, IDC_SECOND)->geometry(), QRect(r.left, r.top, r.right - r.left, r.bottom - r.top));
    dlg.EndDialog(IDCANCEL);
  });
}

TEST_F(DialogTest, PrefixProcessingOnlyWithoutNoPrefix) {
  CTraceDlg dlg(IDD_SAMPLE);
  Run(dlg, [&](QWidget* box) {
    // Processed: Qt's mnemonic form, handing the focus to the next control that can take it.
    auto* processed = qobject_cast<QLabel*>(Control(box, -1, "Fish && &Chips"));
    ASSERT_NE(processed, nullptr);
    // The buddy is the next control in the template, even one without WS_TABSTOP.
    EXPECT_EQ(processed->buddy(), Control(box, IDC_NOT_A_STOP));
    // SS_NOPREFIX: shown as it stands, no buddy, so Qt draws every "&".
    QLabel* literal = nullptr;
    // Both labels hold the same id and text, so Control cannot tell them apart; the second is
    // found by leaving out the first.
    for (auto* label : box->findChildren<QLabel*>())
      if (label != processed && label->text() == QStringLiteral("Fish && &Chips")) literal = label;
    ASSERT_NE(literal, nullptr);
    EXPECT_EQ(literal->buddy(), nullptr);
    // Processed with nothing after it: the marks are taken out of the text.
    EXPECT_NE(Control(box, -1, "Last word"), nullptr);
    // A doubled mark becomes one "&", a single one disappears.
    EXPECT_EQ(platform::StripMnemonics(QStringLiteral("Fish && &Chips")), QStringLiteral("Fish & Chips"));
    dlg.EndDialog(IDCANCEL);
  });
}

TEST_F(DialogTest, TabOrderIsTemplateOrderAndStartsAtTheFirstTabStop) {
  CTraceDlg dlg(IDD_SAMPLE);
  Run(dlg, [&](QWidget* box) {
    EXPECT_EQ(QApplication::focusWidget(), Control(box, IDC_FIRST));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), Control(box, IDC_SECOND));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), Control(box, IDC_FIRST));
    dlg.EndDialog(IDCANCEL);
  });
}

// Centred on the screen when the template says DS_CENTER and there is no owner.
TEST_F(DialogTest, CentredOnTheScreenWithDsCenter) {
  CTraceDlg dlg(IDD_SAMPLE);
  Run(dlg, [&](QWidget* box) {
    const QRect area = box->screen()->availableGeometry();
    // One pixel is allowed, because the centre of an even width or height falls between two
    // pixels.
    EXPECT_LE(std::abs(box->frameGeometry().center().x() - area.center().x()), 1);
    EXPECT_LE(std::abs(box->frameGeometry().center().y() - area.center().y()), 1);
    dlg.EndDialog(IDCANCEL);
  });
}

// Each way a box ends: who is called, in order, and what DoModal returns.
TEST_F(DialogTest, WaysToEnd) {
  struct Case {
    const char* name;
    UINT templ;
    std::function<void(QWidget*)> action;
    INT_PTR result;
    const char* trace;
  };
  const Case cases[] = {
      {"Enter presses the focused button", IDD_SAMPLE,
       [](QWidget*) { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return); }, IDC_FIRST,
       "init load first "},
      {"Enter on a static presses the default button", IDD_SAMPLE,
       [](QWidget* box) {
         // With no button focused, the key goes to the box itself, which has to find the default
         // button.
         QApplication::focusWidget()->clearFocus();
         QTest::keyClick(box, Qt::Key_Return);
       },
       IDC_SECOND, "init load second "},
      {"a click on a button", IDD_SAMPLE,
       [](QWidget* box) { QTest::mouseClick(Control(box, IDC_SECOND), Qt::LeftButton); }, IDC_SECOND,
       "init load second "},
      {"Enter with no default button is IDOK", IDD_NO_DEFAULT,
       [](QWidget* box) {
         // This template has no tab stop, so there may be no focus widget at all.
         if (QApplication::focusWidget()) QApplication::focusWidget()->clearFocus();
         QTest::keyClick(box, Qt::Key_Return);
       },
       IDOK, "init load ok save "},
      {"Escape", IDD_SAMPLE, [](QWidget*) { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape); },
       IDCANCEL, "init load cancel "},
      {"close box", IDD_SAMPLE, [](QWidget* box) { box->close(); }, IDCANCEL, "init load cancel "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new dialog for each case, so the trace starts empty.
    CTraceDlg dlg(c.templ);
    EXPECT_EQ(Run(dlg, c.action), c.result);
    EXPECT_EQ(dlg.m_trace, c.trace);
    EXPECT_FALSE(dlg.IsWindow());
  }
}

// The close box only asks: a box whose OnCancel declines stays open.
TEST_F(DialogTest, CloseBoxGoesThroughOnCancel) {
  CTraceDlg dlg(IDD_SAMPLE);
  dlg.m_bRefuseCancel = true;
  const INT_PTR result = Run(dlg, [&](QWidget* box) {
    box->close();
    EXPECT_TRUE(box->isVisible());
    // EndDialog does not pass through OnCancel, so the trace keeps its single "cancel ".
    dlg.EndDialog(42);
  });
  EXPECT_EQ(result, 42);
  EXPECT_EQ(dlg.m_trace, "init load cancel ");
}

TEST_F(DialogTest, MissingTemplateFailsWithoutShowing) {
  CTraceDlg dlg(IDD_MISSING);
  // DoModal is called directly: no box comes up that a callback could be given.
  EXPECT_EQ(dlg.DoModal(), -1);
  EXPECT_EQ(dlg.m_trace, "");
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// A box can be shown again after it has ended.
TEST_F(DialogTest, RunsTwice) {
  CTraceDlg dlg(IDD_SAMPLE);
  // The results differ, 7 and then 8, so a value left from the first run would show.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(Run(dlg, [&](QWidget*) { dlg.EndDialog(7 + i); }), 7 + i);
}

}  // namespace
