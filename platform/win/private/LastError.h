#pragma once
// The thread's last error of the file functions (GetLastError), set from errno.

#include "platform/win/Types.h"

namespace platform::files {

// The last error for the errno of the call that failed.
void SetErrorFromErrno();
// SetErrorFromErrno, then FALSE: how a file function fails.
BOOL Failed();
// The last error as given.
void SetLastError(DWORD error);

}  // namespace platform::files
