#pragma once
// The framework's exceptions. They are thrown by value and caught by reference (or by a
// catch-all), so nothing has to remember to Delete() them.

#include "platform/afx/String.h"

class CException {
 public:
  virtual ~CException() = default;
  // A text for the user, as the framework's error boxes show it.
  virtual BOOL GetErrorMessage(LPTSTR buffer, UINT maxLength, UINT* helpContext = nullptr) const;
  virtual CString Describe() const { return "An unknown error occurred."; }
  void Delete() {}  // kept for framework-style callers; the exception ends with its scope
};

class CMemoryException : public CException {
 public:
  CString Describe() const override { return "Out of memory."; }
};

class CFileException : public CException {
 public:
  enum {
    none,
    genericException,
    fileNotFound,
    badPath,
    tooManyOpenFiles,
    accessDenied,
    invalidFile,
    removeCurrentDir,
    directoryFull,
    badSeek,
    hardIO,
    sharingViolation,
    lockViolation,
    diskFull,
    endOfFile,
  };
  CFileException() = default;
  CFileException(int cause, LONG osError = -1, LPCTSTR fileName = nullptr)
      : m_cause(cause), m_lOsError(osError), m_strFileName(fileName) {}
  CString Describe() const override;
  // The cause that fits an errno value.
  static int CauseFromErrno(int error);

  int m_cause = none;
  LONG m_lOsError = -1;
  CString m_strFileName;
};

[[noreturn]] void AfxThrowMemoryException();
[[noreturn]] void AfxThrowFileException(int cause, LONG osError = -1, LPCTSTR fileName = nullptr);
