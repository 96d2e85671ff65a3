#pragma once
// File-system calls and the mapping of drive names. "C:\..." (either letter case) names a path
// inside the user's private drive directory, $XDG_CACHE_HOME/lumastra/drive_c (or
// ~/.cache/lumastra/drive_c), created with mode 0700 on first use, so fixed names such as
// "C:\temp\x.jpg" can never be pre-created or redirected by another local user. When that directory
// cannot be made the user's own (a link, another user's directory), drive C: does not exist either.
// Native paths pass through unchanged. Other drive letters do not exist.

#include <string>

#include "platform/win/Types.h"

struct SECURITY_ATTRIBUTES;
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

namespace platform {
// The native path for a program file name; empty for a name on a drive that does not exist.
std::string NativePath(const char* name);
// The directory that stands for drive C:, created on first use; empty when it is not the user's own.
std::string DriveCDirectory();
}  // namespace platform

BOOL CreateDirectoryA(LPCSTR pathName, LPSECURITY_ATTRIBUTES security);
BOOL CopyFileA(LPCSTR existingFileName, LPCSTR newFileName, BOOL failIfExists);
BOOL DeleteFileA(LPCSTR fileName);
DWORD GetLastError();

constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_FILE_EXISTS = 80;
constexpr DWORD ERROR_ALREADY_EXISTS = 183;
