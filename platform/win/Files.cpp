#include "platform/win/Files.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

thread_local DWORD t_lastError = ERROR_SUCCESS;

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

std::string CacheHome() {
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && xdg[0] == '/') return xdg;
  if (const char* home = std::getenv("HOME"); home && home[0] == '/') return std::string(home) + "/.cache";
  // The reentrant lookup: a worker and the user-interface thread may map a name at the same time.
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
      found->pw_dir[0] == '/') {
    return std::string(found->pw_dir) + "/.cache";
  }
  return "//.cache";
}

// mkdir -p for the parents we own; the last component gets the private mode.
void MakeDirectories(const std::string& path, mode_t lastMode) {
  std::string partial;
  std::size_t pos = 0;
  while (pos != std::string::npos) {
    pos = path.find('/', pos + 1);
    partial = path.substr(0, pos);
    if (partial.empty()) continue;
    ::mkdir(partial.c_str(), pos == std::string::npos ? lastMode : 0755);
  }
}

}  // namespace

namespace platform {

std::string DriveCDirectory() {
  // Read the environment every time: tests move XDG_CACHE_HOME between cases.
  const std::string parent = CacheHome() + "/lumastra";
  std::string dir = parent + "/drive_c";
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) {
    MakeDirectories(dir, 0700);
  }
  // Whatever existed before, the drive is ours alone, or it is not used at all: a link or another
  // user's directory there would hand the program's fixed names to someone else. The folder that
  // holds it must be ours and closed to other writers too, or they could swap the drive away.
  if (::stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return {};
  if ((st.st_mode & 0022) != 0 && ::chmod(parent.c_str(), st.st_mode & 0755) != 0) return {};
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return {};
  if ((st.st_mode & 0077) != 0 && ::chmod(dir.c_str(), 0700) != 0) return {};
  return dir;
}

std::string NativePath(const char* name) {
  if (!name) return {};
  const std::size_t length = std::strlen(name);
  const bool drive = length >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':';
  if (!drive) return name;
  if (name[0] != 'c' && name[0] != 'C') return {};
  // Walk the components, resolving "." and "..", never climbing above the drive's root, as a
  // drive's own root has no parent.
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
  for (std::size_t i = 2; i < length; ++i) {
    const char c = name[i];
    if (c == '\\' || c == '/') {
      flush();
    } else {
      part += c;
    }
  }
  flush();
  std::string path = DriveCDirectory();
  if (path.empty()) return {};
  for (const auto& p : parts) path += "/" + p;
  return path;
}

}  // namespace platform

BOOL CreateDirectoryA(LPCSTR pathName, LPSECURITY_ATTRIBUTES) {
  const std::string path = platform::NativePath(pathName);
  if (path.empty()) {
    t_lastError = ERROR_PATH_NOT_FOUND;
    return FALSE;
  }
  if (::mkdir(path.c_str(), 0700) != 0) {
    SetErrorFromErrno();
    return FALSE;
  }
  return TRUE;
}

BOOL CopyFileA(LPCSTR existingFileName, LPCSTR newFileName, BOOL failIfExists) {
  const std::string from = platform::NativePath(existingFileName);
  const std::string to = platform::NativePath(newFileName);
  if (from.empty() || to.empty()) {
    t_lastError = ERROR_PATH_NOT_FOUND;
    return FALSE;
  }
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    SetErrorFromErrno();
    return FALSE;
  }
  // Copy into a fresh file beside the target and rename it into place, so a reader of the target
  // sees either the old bytes or the new ones, never a half-written file.
  std::string temp = to + ".XXXXXX";
  const int out = ::mkostemp(temp.data(), O_CLOEXEC);
  if (out < 0) {
    SetErrorFromErrno();
    ::close(in);
    return FALSE;
  }
  bool ok = true;
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t got = ::read(in, buffer.data(), buffer.size());
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(out, buffer.data() + done, static_cast<std::size_t>(got - done));
      if (put < 0) {
        if (errno == EINTR) continue;
        ok = false;
        break;
      }
      done += put;
    }
    if (!ok) break;
  }
  if (!ok) SetErrorFromErrno();
  ::close(in);
  if (::close(out) != 0 && ok) {
    SetErrorFromErrno();
    ok = false;
  }
  if (ok) {
    if (failIfExists) {
      // link() refuses an existing name, which gives the fail-if-exists rule without a race.
      ok = ::link(temp.c_str(), to.c_str()) == 0;
      if (!ok) SetErrorFromErrno();
      ::unlink(temp.c_str());
      if (!ok && t_lastError == ERROR_ALREADY_EXISTS) t_lastError = ERROR_FILE_EXISTS;
    } else {
      ok = ::rename(temp.c_str(), to.c_str()) == 0;
      if (!ok) SetErrorFromErrno();
    }
  }
  if (!ok) ::unlink(temp.c_str());
  return ok ? TRUE : FALSE;
}

BOOL DeleteFileA(LPCSTR fileName) {
  const std::string path = platform::NativePath(fileName);
  if (path.empty()) {
    t_lastError = ERROR_PATH_NOT_FOUND;
    return FALSE;
  }
  if (::unlink(path.c_str()) != 0) {
    SetErrorFromErrno();
    return FALSE;
  }
  return TRUE;
}

DWORD GetLastError() { return t_lastError; }
