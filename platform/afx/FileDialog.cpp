/*
 * Runs the Open and Save As dialogs. DoModal builds a request from the constructor's arguments and
 * m_ofn, then gets a path either from the installed answerer or from a Qt file dialog. Both
 * sources pass through the same loop, which makes the path absolute, adds the default extension
 * and applies the checks the OFN_ flags ask for. The accepted path is stored, and the name getters
 * derive their results from it. The answerer is shared by all dialogs and guarded by a mutex.
 */
#include "platform/afx/FileDialog.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QFileDialog>
#include <QStringList>
#include <mutex>

#include "platform/afx/MessageBox.h"
#include "platform/afx/private/DialogPrivate.h"

namespace {

std::mutex g_answererMutex;
platform::FileDialogAnswerer g_answerer;

// Returns a copy, so the lock is released before the answerer runs; an answerer may itself call
// SetFileDialogAnswerer without deadlocking.
platform::FileDialogAnswerer CurrentAnswerer() {
  std::lock_guard lock(g_answererMutex);
  return g_answerer;
}

// "Text|pattern|Text|pattern||" into its pairs.
std::vector<std::pair<CString, CString>> ParseFilter(const CString& filter) {
  std::vector<std::pair<CString, CString>> pairs;
  std::vector<std::string> fields;
  std::string field;
  for (const char c : filter.str()) {
    if (c == '|') {
      fields.push_back(field);
      field.clear();
    } else {
      field += c;
    }
  }
  if (!field.empty()) fields.push_back(field);
  // Fields are taken two at a time and one without a partner is dropped: "Text|*.txt||" splits
  // into "Text", "*.txt" and "", giving one pair.
  for (std::size_t i = 0; i + 1 < fields.size(); i += 2) {
    if (fields[i].empty() && fields[i + 1].empty()) break;
    pairs.emplace_back(fields[i], fields[i + 1]);
  }
  return pairs;
}

QString Q(const CString& text) { return QString::fromLocal8Bit(text.str().c_str()); }

std::optional<CString> ShowQtDialog(const platform::FileDialogRequest& request) {
  // Qt widgets need a QApplication; without one the caller sees the same result as a cancel.
  if (!QApplication::instance()) return std::nullopt;
  // Declared before the dialog, so it is destroyed after it.
  const platform::FocusReturn focusBack;
  QFileDialog dialog(QApplication::activeWindow(), Q(request.title));
  dialog.setAcceptMode(request.open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
  dialog.setFileMode(request.open && (request.flags & OFN_FILEMUSTEXIST) ? QFileDialog::ExistingFile
                                                                         : QFileDialog::AnyFile);
  // Replacing is asked by the platform itself, the same way for a person and for a test.
  dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
  // Each filter shows its own text, as the resources give it ("All Files (*.*)"), and matches by
  // its pattern, which Qt reads from the last parentheses and leaves out of sight with
  // HideNameFilterDetails. "*.*" means every file on the system the program was written for; here
  // it would miss the names without a dot, so it matches as "*".
  QStringList filters;
  for (const auto& [text, pattern] : request.filters) {
    QString qtPattern = Q(pattern).replace(QStringLiteral("*.*"), QStringLiteral("*"));
    // Qt separates patterns by spaces, the filter text by semicolons: "Data" with "*.a;*.b"
    // becomes "Data (*.a *.b)".
    filters << Q(text).trimmed() + QStringLiteral(" (") + qtPattern.replace(u';', u' ') + u')';
  }
  dialog.setOption(QFileDialog::HideNameFilterDetails, true);
  if (!filters.isEmpty()) dialog.setNameFilters(filters);
  if (!request.proposedName.IsEmpty()) dialog.selectFile(Q(request.proposedName));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return CString(dialog.selectedFiles().front().toLocal8Bit().toStdString());
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}
bool IsDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Prefixes the working directory without resolving dots: "../a" in /tmp becomes "/tmp/../a". If
// the directory can't be read, the path stays relative.
std::string Absolute(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  char cwd[4096];
  if (!::getcwd(cwd, sizeof cwd)) return path;
  return std::string(cwd) + "/" + path;
}

}  // namespace

namespace platform {
void SetFileDialogAnswerer(FileDialogAnswerer answerer) {
  std::lock_guard lock(g_answererMutex);
  g_answerer = std::move(answerer);
}
}  // namespace platform

// The parent window is ignored; the Qt dialog attaches to the application's active window instead.
CFileDialog::CFileDialog(BOOL openFileDialog, LPCTSTR defaultExtension, LPCTSTR fileName, DWORD flags,
                         LPCTSTR filter, CWnd*)
    : m_bOpenFileDialog(openFileDialog),
      m_strDefaultExtension(defaultExtension),
      m_strProposedName(fileName),
      m_strFilter(filter) {
  m_ofn.Flags = flags;
}

int CFileDialog::DoModal() {
  platform::FileDialogRequest request;
  request.open = m_bOpenFileDialog != FALSE;
  // Read here rather than in the constructor, so a title set in m_ofn beforehand counts. The
  // message boxes below reuse it.
  m_strTitle = m_ofn.lpstrTitle
                   ? CString(m_ofn.lpstrTitle)
                   : platform::LoadPlatformString(request.open ? AFX_IDS_OPENFILE : AFX_IDS_SAVEFILE);
  request.title = m_strTitle;
  request.proposedName = m_strProposedName;
  request.filters = ParseFilter(m_strFilter);
  request.flags = m_ofn.Flags;
  // Fetched once per run: replacing the answerer while this loop runs affects only later dialogs.
  // It is asked again after a refused name, with the same request.
  const auto answerer = CurrentAnswerer();
  // The dialog stays up until a usable name is chosen or it is cancelled, as the system's does.
  for (;;) {
    const std::optional<CString> chosen = answerer ? answerer(request) : ShowQtDialog(request);
    if (!chosen || chosen->IsEmpty()) return IDCANCEL;
    std::string path = Absolute(chosen->str());
    const std::string name = path.substr(path.rfind('/') + 1);
    // Done before the checks, so they test the name finally returned. With "txt", "notes" becomes
    // "notes.txt", while "notes.old" stays, as any dot in the last component counts as an
    // extension.
    if (!m_bOpenFileDialog && !m_strDefaultExtension.IsEmpty() && name.find('.') == std::string::npos) {
      path += "." + m_strDefaultExtension.str();
    }
    const std::string folder = path.substr(0, path.rfind('/') + 1);
    if (name.empty() || IsDirectory(path)) {
      if (answerer) return IDCANCEL;  // a folder is no answer; a person would pick again
      continue;
    }
    if ((m_ofn.Flags & OFN_PATHMUSTEXIST) && !IsDirectory(folder.empty() ? "/" : folder)) {
      MessageBoxA(nullptr, (path + "\nPath does not exist.\nCheck the path and try again.").c_str(),
                  m_strTitle, MB_OK | MB_ICONEXCLAMATION);
      continue;
    }
    if (m_bOpenFileDialog && (m_ofn.Flags & OFN_FILEMUSTEXIST) && !Exists(path)) {
      MessageBoxA(nullptr, (path + "\nFile not found.\nCheck the file name and try again.").c_str(),
                  m_strTitle, MB_OK | MB_ICONEXCLAMATION);
      continue;
    }
    if (!m_bOpenFileDialog && (m_ofn.Flags & OFN_OVERWRITEPROMPT) && Exists(path)) {
      if (MessageBoxA(nullptr, (path + " already exists.\nDo you want to replace it?").c_str(), m_strTitle,
                      MB_YESNO | MB_ICONEXCLAMATION) != IDYES) {
        continue;
      }
    }
    // Set only on success; after a cancel the getters still report the previous accepted path, if
    // any.
    m_strPathName = path;
    return IDOK;
  }
}

CString CFileDialog::GetFileName() const {
  const int slash = m_strPathName.ReverseFind('/');
  return m_strPathName.Mid(slash + 1);
}

CString CFileDialog::GetFileTitle() const {
  const CString name = GetFileName();
  const int dot = name.ReverseFind('.');
  // A leading dot does not start an extension: ".profile" stays whole, and "a.tar.gz" gives
  // "a.tar".
  return dot > 0 ? name.Left(dot) : name;
}
