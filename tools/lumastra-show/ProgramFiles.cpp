#include "tools/lumastra-show/ProgramFiles.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "facts/ProgramFiles.h"

namespace show {
namespace {

// As lumastra maps C:\ under its cache home; the lock is the one it takes at start.
constexpr const char* kDriveFolders[] = {facts::kProgramFolder, facts::kDriveFolder};
constexpr const char* kPictureFiles[] = {facts::kDownloadFile, facts::kDisplayFile};

std::string AbsoluteOr(const char* variable, const std::string& fallback) {
  if (const char* value = std::getenv(variable); value && value[0] == '/') return value;
  return fallback;
}

// A folder below the cache home, entered without following links (as lumastra enters its drive);
// -1 when one of them is missing or not a real folder.
int OpenDriveFolder(const std::vector<const char*>& below) {
  int fd = ::open(CacheHome().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  std::vector<const char*> parts(std::begin(kDriveFolders), std::end(kDriveFolders));
  parts.insert(parts.end(), below.begin(), below.end());
  for (const char* part : parts) {
    if (fd < 0) return -1;
    const int next = ::openat(fd, part, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ::close(fd);
    fd = next;
  }
  return fd;
}

}  // namespace

std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home && home[0] == '/') return home;
  std::vector<char> buffer(16384);
  passwd entry{}, *found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
      found->pw_dir[0] == '/')
    return found->pw_dir;
  return "/";
}

std::string CacheHome() { return AbsoluteOr("XDG_CACHE_HOME", HomeFolder() + "/.cache"); }
std::string StateHome() { return AbsoluteOr("XDG_STATE_HOME", HomeFolder() + "/.local/state"); }

bool ProgramRunning() {
  const int drive = OpenDriveFolder({});
  if (drive < 0) return false;
  const int fd = ::openat(drive, facts::kLockFile, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  ::close(drive);
  if (fd < 0) return false;
  // A shared lock is refused only while lumastra holds its exclusive one; ours goes with the close.
  int result;
  while ((result = ::flock(fd, LOCK_SH | LOCK_NB)) != 0 && errno == EINTR) {
  }
  const bool held = result != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}

void RemovePictureFiles() {
  const int fd = OpenDriveFolder({facts::kPictureFolder});
  if (fd < 0) return;
  for (const char* name : kPictureFiles) ::unlinkat(fd, name, 0);
  ::close(fd);
}

}  // namespace show
