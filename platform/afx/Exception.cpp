/*
 * Turns failures into exceptions and exceptions into text for the user. An errno value is sorted
 * into one of the framework's causes, the cause travels in a CFileException thrown by value, and
 * Describe words it when GetErrorMessage fills a caller's buffer.
 */
#include "platform/afx/Exception.h"

#include <cerrno>
#include <cstring>

BOOL CException::GetErrorMessage(LPTSTR buffer, UINT maxLength, UINT* helpContext) const {
  if (helpContext) *helpContext = 0;
  if (!buffer || maxLength == 0) return FALSE;
  // Describe is virtual, so the derived exception supplies the text. With maxLength 8, "Out of
  // memory." is cut to "Out of " (seven characters) plus the terminator, which strncpy does not
  // add when it truncates.
  const CString text = Describe();
  std::strncpy(buffer, text, maxLength - 1);
  buffer[maxLength - 1] = '\0';
  return TRUE;
}

int CFileException::CauseFromErrno(int error) {
  switch (error) {
    case 0:
      return none;
    case ENOENT:
      return fileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return badPath;
    case EMFILE:
    case ENFILE:
      return tooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    // An exclusive create that meets an existing file therefore reports denied access.
    case EEXIST:
      return accessDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:  // past the file-size limit: for this file, the disk is full
      return diskFull;
    case EIO:
      return hardIO;
    // CFile::Open passes this value when a share lock is refused.
    case EWOULDBLOCK:
      return sharingViolation;
    default:
      return genericException;
  }
}

CString CFileException::Describe() const {
  const char* name = m_strFileName.IsEmpty() ? "an unnamed file" : static_cast<LPCTSTR>(m_strFileName);
  CString text;
  switch (m_cause) {
    case fileNotFound:
      text = CString(name) + " was not found.";
      break;
    case badPath:
      text = CString(name) + " contains an invalid path.";
      break;
    case tooManyOpenFiles:
      text = CString(name) + " could not be opened because there are too many open files.";
      break;
    case accessDenied:
      text = "Access to " + CString(name) + " was denied.";
      break;
    case diskFull:
      text = "There is not enough space on the disk for " + CString(name) + ".";
      break;
    case sharingViolation:
      text = CString(name) + " is in use by another program.";
      break;
    case hardIO:
      text = "A hardware I/O error occurred while accessing " + CString(name) + ".";
      break;
    // Causes without wording of their own, such as badSeek or invalidFile, end here too.
    default:
      text = "An unexpected error occurred while accessing " + CString(name) + ".";
      break;
  }
  return text;
}

void AfxThrowMemoryException() { throw CMemoryException(); }
void AfxThrowFileException(int cause, LONG osError, LPCTSTR fileName) {
  throw CFileException(cause, osError, fileName);
}
