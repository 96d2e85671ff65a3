/*
 * Shows message boxes and looks up message texts by id. Both AfxMessageBox overloads end in
 * MessageBoxA: the id overload first turns its id into text, and the text overload fills in a
 * missing icon and the application's name as caption. MessageBoxA then takes the first route open
 * to it: the installed answerer, a fixed answer when no QApplication exists, or a modal Qt box.
 * The answerer is shared state, guarded by a mutex.
 */
#include "platform/afx/MessageBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <mutex>
#include <utility>

#include "platform/afx/Resources.h"
#include "platform/afx/WinApp.h"
#include "platform/afx/private/DialogPrivate.h"

namespace {

struct PlatformText {
  UINT id;
  const char* text;
};
constexpr PlatformText kPlatformTexts[] = {
    {AFX_IDP_INVALID_FILENAME, "Invalid filename."},
    {AFX_IDP_FAILED_TO_OPEN_DOC, "Failed to open document."},
    {AFX_IDP_FAILED_TO_SAVE_DOC, "Failed to save document."},
    {AFX_IDP_FAILED_TO_CREATE_DOC, "Failed to create empty document."},
    {AFX_IDP_UNREG_DONE, "System registry entries have been removed and the INI file (if any) was deleted."},
    {AFX_IDP_UNREG_FAILURE, "Not all of the system registry entries (or INI file) were removed."},
    {AFX_IDS_OPENFILE, "Open"},
    {AFX_IDS_SAVEFILE, "Save As"},
    {AFX_IDS_ALLFILTER, "All Files (*.*)"},
    {AFX_IDS_UNTITLED, "Untitled"},
};

std::mutex g_answererMutex;
platform::MessageBoxAnswerer g_answerer;

// Returns a copy so that the lock is released before the answerer runs; an answerer may therefore
// call SetMessageBoxAnswerer or raise another box without deadlock.
platform::MessageBoxAnswerer CurrentAnswerer() {
  std::lock_guard lock(g_answererMutex);
  return g_answerer;
}

int ShowQtBox(const char* text, const char* caption, UINT type) {
  // Declared before the box, so it is destroyed after it.
  const platform::FocusReturn focusBack;
  QMessageBox box;
  box.setWindowTitle(QString::fromLocal8Bit(caption));
  box.setText(QString::fromLocal8Bit(text));
  box.setWindowModality(Qt::ApplicationModal);
  // The icon bits are compared as one value, not tested singly: MB_ICONEXCLAMATION (0x30) contains
  // the bits of both 0x10 and 0x20.
  switch (type & MB_ICONMASK) {
    case MB_ICONHAND:
      box.setIcon(QMessageBox::Critical);
      break;
    case MB_ICONQUESTION:
      box.setIcon(QMessageBox::Question);
      break;
    case MB_ICONEXCLAMATION:
      box.setIcon(QMessageBox::Warning);
      break;
    case MB_ICONINFORMATION:
      box.setIcon(QMessageBox::Information);
      break;
    default:
      break;
  }
  std::vector<std::pair<QAbstractButton*, int>> buttons;
  auto add = [&](QMessageBox::StandardButton b, int result) {
    buttons.emplace_back(box.addButton(b), result);
  };
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
      add(QMessageBox::Ok, IDOK);
      add(QMessageBox::Cancel, IDCANCEL);
      break;
    case MB_YESNOCANCEL:
      add(QMessageBox::Yes, IDYES);
      add(QMessageBox::No, IDNO);
      add(QMessageBox::Cancel, IDCANCEL);
      break;
    case MB_YESNO:
      add(QMessageBox::Yes, IDYES);
      add(QMessageBox::No, IDNO);
      break;
    default:
      add(QMessageBox::Ok, IDOK);
      break;
  }
  // The first button added is the default. The list is never empty, since unknown types fall back
  // to a single Ok.
  box.setDefaultButton(static_cast<QPushButton*>(buttons.front().first));
  box.exec();
  const QAbstractButton* pressed = box.clickedButton();
  for (const auto& [button, result] : buttons) {
    if (button == pressed) return result;
  }
  // Closed without a button: the box's escape answer.
  const UINT kind = type & MB_TYPEMASK;
  return kind == MB_YESNO ? IDNO : (kind == MB_OK ? IDOK : IDCANCEL);
}

}  // namespace

namespace platform {

CString LoadPlatformString(UINT id) {
  // The program's own string wins over the built-in text of the same id; an id found in neither
  // gives an empty string.
  if (const char* text = FindStringResource(id)) return text;
  for (const auto& t : kPlatformTexts) {
    if (t.id == id) return t.text;
  }
  return {};
}

void SetMessageBoxAnswerer(MessageBoxAnswerer answerer) {
  std::lock_guard lock(g_answererMutex);
  g_answerer = std::move(answerer);
}

}  // namespace platform

int MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT type) {
  // Asked before the QApplication check, so an answerer works without a GUI.
  if (auto answerer = CurrentAnswerer()) return answerer({caption, text, type});
  if (!QApplication::instance()) return (type & MB_TYPEMASK) == MB_OK ? IDOK : IDCANCEL;
  return ShowQtBox(text ? text : "", caption ? caption : "", type);
}

int AfxMessageBox(LPCTSTR text, UINT type, UINT) {
  if ((type & MB_ICONMASK) == 0) {
    const UINT kind = type & MB_TYPEMASK;
    // For example, MB_YESNO (0x04) becomes 0x24, and plain MB_OK becomes 0x30.
    type |= (kind == MB_YESNO || kind == MB_YESNOCANCEL) ? MB_ICONQUESTION : MB_ICONEXCLAMATION;
  }
  // Error boxes name the application, whatever window is in front.
  return MessageBoxA(nullptr, text, AfxGetAppName(), type);
}

int AfxMessageBox(UINT promptId, UINT type, UINT helpId) {
  // The temporary string lives until the call returns, so the pointer passed on stays valid while
  // the box is up.
  return AfxMessageBox(platform::LoadPlatformString(promptId), type,
                       helpId == static_cast<UINT>(-1) ? promptId : helpId);
}
