// The file dialog as a person sees it: Qt's own dialog, not the answerer seam, on the offscreen
// platform, in a scratch folder of the test's own.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QListView>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "platform/afx/Dialog.h"
#include "platform/afx/FileDialog.h"

namespace {

namespace fs = std::filesystem;

// Opens the file dialog for real, reads what it shows and cancels it. A timer set before DoModal
// does the looking from inside the modal loop, and its findings come back in a Seen. The test runs
// this once for opening and once for saving over the same three files.
struct Seen {
  std::string filterShown;
  std::set<std::string> files;
};

// The names the dialog's list shows once the folder is read, and the filter it shows.
Seen LookAtTheDialogAndCancel(bool open, const std::string& folder) {
  Seen seen;
  // Must be queued before DoModal, which blocks until the dialog ends; the timer fires once the
  // modal loop runs.
  QTimer::singleShot(0, [&] {
    QFileDialog* dialog = nullptr;
    EXPECT_TRUE(QTest::qWaitFor([&] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) dialog = d;
      }
      return dialog != nullptr;
    }));
    if (!dialog) return;
    // Found by the object names Qt gives the parts of its own dialog.
    if (auto* combo = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo")))
      seen.filterShown = combo->currentText().toStdString();
    auto* list = dialog->findChild<QListView*>(QStringLiteral("listView"));
    if (list) {
      // Qt reads the folder in the background, so the rows arrive late; three is the number of
      // files the test made.
      EXPECT_TRUE(QTest::qWaitFor([&] { return list->model()->rowCount(list->rootIndex()) >= 3; }, 10000));
      const QModelIndex root = list->rootIndex();
      for (int i = 0; i < list->model()->rowCount(root); ++i)
        seen.files.insert(list->model()->index(i, 0, root).data().toString().toStdString());
    }
    // Ends the modal loop, so DoModal below returns IDCANCEL.
    dialog->reject();
  });
  CFileDialog dlg(open ? TRUE : FALSE, nullptr, (folder + "/Untitled").c_str(),
                  OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_OVERWRITEPROMPT, "All Files (*.*)|*.*||",
                  nullptr);
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  return seen;
}

TEST(FileDialog, ShowsTheResourceTextAndMatchesEveryFile) {
  // A writable array, since mkdtemp puts the folder's real name over the X's.
  char pattern[] = "/tmp/lumastra-filedialog-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string folder = pattern;
  for (const char* name : {"README", "picture.jpg", "notes.txt"})
    std::ofstream(fs::path(folder) / name) << "x";

  for (const bool open : {true, false}) {
    SCOPED_TRACE(open ? "Open" : "Save As");
    const Seen seen = LookAtTheDialogAndCancel(open, folder);
    EXPECT_EQ(seen.filterShown, "All Files (*.*)");
    // README has no dot, so "*.*" must not be taken literally as a pattern.
    EXPECT_EQ(seen.files, (std::set<std::string>{"README", "picture.jpg", "notes.txt"}));
  }
  std::error_code ec;
  fs::remove_all(folder, ec);
}

}  // namespace
