#include "platform/win/Instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "facts/ProgramFiles.h"
#include "platform/win/Files.h"

namespace platform {

DriveClaim ClaimDriveC() {
  // Never closed: the lock is this process's until it ends. Close-on-exec, so that no program the
  // show starts (a browser that outlives it) keeps the drive after it. The file stays, empty: it
  // is the lock's place, and removing it could let a third program lock a new file of the same name
  // while a second still holds the old one.
  const int fd = OpenFile((std::string("C:\\") + facts::kLockFile).c_str(),
                          O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
  if (fd < 0) return DriveClaim::unavailable;
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    const bool held = errno == EWOULDBLOCK;
    ::close(fd);
    return held ? DriveClaim::heldElsewhere : DriveClaim::unavailable;
  }
  return DriveClaim::claimed;
}

}  // namespace platform
