#include "platform/win/Files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/win/private/Drive.h"
#include "platform/win/private/FileCalls.h"
#include "platform/win/private/FileCopy.h"
#include "platform/win/private/LastError.h"

// The errno mapping of the file functions, and those that act on one name. The drive's walk is
// in Drive.cpp, CopyFileA and its copies in flight in FileCopy.cpp, the replacing of a picture
// file by a fresh one (instead of emptying it) in FileReplace.cpp.

namespace {

thread_local DWORD t_lastError = ERROR_SUCCESS;

}  // namespace

namespace platform::files {

void SetErrorFromErrno() {
  switch (errno) {
    case ENOENT:
      t_lastError = ERROR_FILE_NOT_FOUND;
      break;
    case ENOTDIR:
      t_lastError = ERROR_PATH_NOT_FOUND;
      break;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ELOOP:
    case EROFS:
      t_lastError = ERROR_ACCESS_DENIED;
      break;
    case EEXIST:
      t_lastError = ERROR_ALREADY_EXISTS;
      break;
    default:
      t_lastError = 0x1F;
      break;  // a general failure
  }
}

BOOL Failed() {
  SetErrorFromErrno();
  return FALSE;
}

void SetLastError(DWORD error) { t_lastError = error; }

}  // namespace platform::files

using namespace platform::files;

BOOL CreateDirectoryA(LPCSTR pathName, LPSECURITY_ATTRIBUTES) {
  Target target;
  if (!Resolve(pathName, target)) return Failed();
  if (::mkdirat(target.Dir(), target.leaf.c_str(), 0700) != 0) return Failed();
  return TRUE;
}

BOOL DeleteFileA(LPCSTR fileName) {
  Target target;
  if (!Resolve(fileName, target)) return Failed();
  // A killed run's copy to this name is of no use once the name is gone.
  RemoveLeftoverTemporaries(target);
  if (Timed(FileCall::unlink, [&] { return ::unlinkat(target.Dir(), target.leaf.c_str(), 0); }) != 0)
    return Failed();
  return TRUE;
}

DWORD GetLastError() { return t_lastError; }
