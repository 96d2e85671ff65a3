#pragma once
// The walk down drive C: for the file functions that act on a name (platform/win/Files.h says
// what the drive is and what is checked on the way).

#include <fcntl.h>

#include <string>

#include "platform/win/private/Fd.h"

namespace platform::files {

// Where a program file name leads. On the drive: the checked, open directory that holds the name,
// and the name's last component in it ("." for the root). Elsewhere: the native path as given.
struct Target {
  bool onDrive = false;
  Fd dir;
  std::string leaf;

  int Dir() const { return onDrive ? dir.get() : AT_FDCWD; }
  int NoFollow() const { return onDrive ? O_NOFOLLOW : 0; }
};

// false with errno set: ENOENT for a directory on the way that is missing, ENOTDIR for a drive
// that does not exist or a directory on the way that fails the checks.
bool Resolve(const char* name, Target& target);

}  // namespace platform::files
