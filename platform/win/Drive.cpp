#include "platform/win/private/Drive.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <vector>

#include "facts/ProgramFiles.h"
#include "platform/win/Files.h"
#include "platform/win/private/HomeFolders.h"

namespace platform::files {
namespace {

std::string DriveRootPath() { return CacheHome() + "/" + facts::kProgramFolder + "/" + facts::kDriveFolder; }

// Anyone else who could write in a directory of the drive could swap the program's fixed names
// in it for links, or the directory itself for another.
bool IsPrivateDirectory(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 0022) == 0;
}

enum class Walk { kOk, kMissing, kRefused };

// Opens the directory `name` inside dir without following a link, making it first (mode 0700,
// never changed afterwards) when asked and missing. kMissing when it is not there; kRefused when
// something else stands there: a link, a file, another user's directory, one others may write.
Walk OpenPrivateDirectory(int dir, const std::string& name, bool create, Fd& result) {
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  Fd fd(::openat(dir, name.c_str(), kFlags));
  if (!fd && errno == ENOENT && create) {
    if (::mkdirat(dir, name.c_str(), 0700) == 0 || errno == EEXIST)
      fd = Fd(::openat(dir, name.c_str(), kFlags));
  }
  if (!fd) {
    if (errno == ENOENT) return Walk::kMissing;
    errno = ENOTDIR;
    return Walk::kRefused;
  }
  if (!IsPrivateDirectory(fd.get())) {
    errno = ENOTDIR;
    return Walk::kRefused;
  }
  result = std::move(fd);
  return Walk::kOk;
}

// The drive's root, reached from the cache home through lumastra/ and drive_c/, each checked
// on the open directory. The cache home itself is the user's setting (it may be a link, or shared
// with others): nothing below it is trusted unchecked.
Fd OpenDriveRoot() {
  // Read the environment every time: tests move XDG_CACHE_HOME between cases.
  const std::string home = CacheHome();
  // Searching the cache home is all that is needed of it, as with a path.
  constexpr int kHomeFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
  Fd homeFd(::open(home.c_str(), kHomeFlags));
  if (!homeFd && errno == ENOENT) {
    // mkdir -p for a cache home that does not exist yet.
    MakeDirectories(home, 0755);
    homeFd = Fd(::open(home.c_str(), kHomeFlags));
  }
  if (!homeFd) return Fd();
  Fd program;
  if (OpenPrivateDirectory(homeFd.get(), facts::kProgramFolder, true, program) != Walk::kOk) return Fd();
  Fd drive;
  if (OpenPrivateDirectory(program.get(), facts::kDriveFolder, true, drive) != Walk::kOk) return Fd();
  return drive;
}

enum class Drive { kNone, kC, kOther };

Drive DriveOf(const char* name) {
  const bool lettered = name[0] && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':';
  if (!lettered) return Drive::kNone;
  return name[0] == 'c' || name[0] == 'C' ? Drive::kC : Drive::kOther;
}

// The components after "C:", with "." and ".." resolved, never climbing above the drive's root,
// as a drive's own root has no parent.
std::vector<std::string> DriveParts(const char* name) {
  std::vector<std::string> parts;
  std::string part;
  auto flush = [&] {
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    part.clear();
  };
  for (const char* p = name + 2; *p; ++p) {
    if (*p == '\\' || *p == '/') {
      flush();
    } else {
      part += *p;
    }
  }
  flush();
  return parts;
}

// The walk down the drive to the directory that holds the last component.
Walk WalkDrive(const std::vector<std::string>& parts, Fd& dir) {
  Fd at = OpenDriveRoot();
  if (!at) {
    errno = ENOTDIR;
    return Walk::kRefused;
  }
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    Fd next;
    if (const Walk w = OpenPrivateDirectory(at.get(), parts[i], false, next); w != Walk::kOk) return w;
    at = std::move(next);
  }
  dir = std::move(at);
  return Walk::kOk;
}

std::string JoinOnDrive(const std::vector<std::string>& parts) {
  std::string path = DriveRootPath();
  for (const auto& p : parts) path += "/" + p;
  return path;
}

}  // namespace

// false with errno set: ENOENT for a directory on the way that is missing, ENOTDIR for a drive
// that does not exist or a directory on the way that fails the checks.
bool Resolve(const char* name, Target& target) {
  if (!name) {
    errno = ENOENT;
    return false;
  }
  switch (DriveOf(name)) {
    case Drive::kNone:
      target.leaf = name;
      return true;
    case Drive::kOther:
      errno = ENOTDIR;
      return false;
    case Drive::kC:
      break;
  }
  const auto parts = DriveParts(name);
  if (WalkDrive(parts, target.dir) != Walk::kOk) return false;
  target.onDrive = true;
  target.leaf = parts.empty() ? "." : parts.back();
  return true;
}

}  // namespace platform::files

namespace platform {

using namespace files;

std::string DriveCDirectory() { return OpenDriveRoot() ? DriveRootPath() : std::string(); }

bool DriveCExists() {
  struct stat st {};
  return ::lstat(DriveRootPath().c_str(), &st) == 0;
}

std::string NativePath(const char* name) {
  if (!name) return {};
  switch (DriveOf(name)) {
    case Drive::kNone:
      return name;
    case Drive::kOther:
      return {};
    case Drive::kC:
      break;
  }
  const auto parts = DriveParts(name);
  Fd dir;
  // A directory on the way that does not exist yet leaves the name valid; it names nothing yet.
  if (WalkDrive(parts, dir) == Walk::kRefused) return {};
  return JoinOnDrive(parts);
}

int OpenFile(const char* name, int flags, mode_t mode) {
  Target target;
  if (!Resolve(name, target)) {
    errno = ENOENT;  // a drive that does not exist, or a folder on the way that is missing
    return -1;
  }
  return ::openat(target.Dir(), target.leaf.c_str(), flags | target.NoFollow(), mode);
}

}  // namespace platform
