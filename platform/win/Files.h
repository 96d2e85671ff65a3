#pragma once
// File-system calls and the mapping of drive names. "C:\..." (either letter case) names a path
// inside the user's private drive directory, $XDG_CACHE_HOME/lumastra/drive_c (or
// ~/.cache/lumastra/drive_c), created with mode 0700 on first use, so fixed names such as
// "C:\temp\x.jpg" can never be pre-created or redirected by another local user.
//
// Every directory from lumastra/ down to the one that holds a name must be a real directory (not
// a link) of the user's own that no one else may write; otherwise the name, and with lumastra/ or
// drive_c/ the whole drive, does not exist. The checks are made on open directories, one below the
// other, so nothing can be swapped in between; a file on the drive is opened, created, replaced and
// deleted without following a link, and the mode of an existing directory is never changed.
// Native paths pass through unchanged. Other drive letters do not exist.

#include <sys/types.h>

#include <string>

#include "platform/win/Types.h"

struct SECURITY_ATTRIBUTES;
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

namespace platform {
// The native path for a program file name; empty for a name on a drive that does not exist, or
// one whose way leads through a directory of the drive that fails the checks above.
std::string NativePath(const char* name);
// The directory that stands for drive C:, created on first use; empty when it is not the user's own.
std::string DriveCDirectory();
// Whether something stands where drive C:'s directory would be, creating nothing.
bool DriveCExists();
// open(2) for a program file name: on drive C: through the checked directories and without
// following a link at the name itself. -1 with errno set when it cannot be opened (ENOENT when
// the name's drive or a folder on its way does not exist).
int OpenFile(const char* name, int flags, mode_t mode);
// Empties a file that OpenFile opened for writing (fd), for a truncating open. A file on drive C:
// that holds data or has another name is replaced by a new empty file of the same mode, never
// emptied in place: the descriptor of the new file is returned and fd is closed. Elsewhere fd is
// truncated and returned; an empty file with one name is returned as it is. -1 with errno set on
// failure (fd closed).
int EmptyOpenedFile(const char* name, int fd);
// Gives the plain file existingFileName the second name newFileName, which first stops naming
// what it named before (a link goes, its target stays). The two names then share one file: meant
// for a file that is never written again, as each download is made as a fresh file. FALSE, with
// GetLastError set, where the file system has no links for it or the names are on two devices.
BOOL LinkFileOver(const char* existingFileName, const char* newFileName);
// Removes the temporary of every copy still in flight; such a copy then fails. The exit path
// calls it, so an exit in the middle of a copy leaves no temporary behind.
void RemoveCopiesInFlight();

}  // namespace platform

BOOL CreateDirectoryA(LPCSTR pathName, LPSECURITY_ATTRIBUTES security);
// Copies into a temporary beside the target (named after it, a dot and six letters or digits),
// inside the kernel where it can, and renames it into place: the target is never half-written. A
// temporary of that pattern that no living copy holds (a killed run's) is removed on the way.
BOOL CopyFileA(LPCSTR existingFileName, LPCSTR newFileName, BOOL failIfExists);
// Removes the name itself: a link goes, its target stays. A temporary of a copy to that name that
// no living copy holds goes with it.
BOOL DeleteFileA(LPCSTR fileName);
DWORD GetLastError();

constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_FILE_EXISTS = 80;
constexpr DWORD ERROR_ALREADY_EXISTS = 183;
