#pragma once
// The system's Open and Save As dialogs. The filter is the framework's "Name|pattern|...||" text;
// the flags are the OFN_ bits the program's framework passes.

#include <functional>
#include <optional>
#include <vector>

#include "platform/afx/String.h"

class CWnd;

constexpr DWORD OFN_READONLY = 0x00000001;
constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
constexpr DWORD OFN_NOCHANGEDIR = 0x00000008;
constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;

struct OPENFILENAMEA {
  DWORD Flags = 0;
  LPCSTR lpstrTitle = nullptr;
};

class CFileDialog {
 public:
  explicit CFileDialog(BOOL openFileDialog, LPCTSTR defaultExtension = nullptr, LPCTSTR fileName = nullptr,
                       DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LPCTSTR filter = nullptr,
                       CWnd* parentWnd = nullptr);
  virtual ~CFileDialog() = default;
  CFileDialog(const CFileDialog&) = delete;
  CFileDialog& operator=(const CFileDialog&) = delete;

  // IDOK with a name chosen, IDCANCEL otherwise.
  virtual int DoModal();
  CString GetPathName() const { return m_strPathName; }
  CString GetFileName() const;
  CString GetFileTitle() const;

  OPENFILENAMEA m_ofn;

 private:
  BOOL m_bOpenFileDialog;
  CString m_strDefaultExtension;
  CString m_strProposedName;
  CString m_strFilter;
  CString m_strTitle;
  CString m_strPathName;
};

namespace platform {
struct FileDialogRequest {
  bool open = true;                                  // Open, else Save As
  CString title;                                     // "Open", "Save As"
  CString proposedName;                              // the name in the name box at opening
  std::vector<std::pair<CString, CString>> filters;  // (text, pattern), in order
  DWORD flags = 0;
};
// Lets a test choose in the dialogs instead of a person: while set, each dialog is handed to it
// and it returns the path chosen, or nothing for Cancel. The platform's own checks (file must
// exist, ask before replacing) still run on the answer, through the message boxes. The program
// never sets it. An empty function restores the real dialogs.
using FileDialogAnswerer = std::function<std::optional<CString>(const FileDialogRequest&)>;
void SetFileDialogAnswerer(FileDialogAnswerer answerer);
}  // namespace platform
