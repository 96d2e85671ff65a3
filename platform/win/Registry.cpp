#include "platform/win/Registry.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/win/private/Fd.h"
#include "platform/win/private/HomeFolders.h"

// On disk: a key is a directory (mode 0700: settings are private), a value is a file whose name is
// "=" followed by the value's name ("=" alone for the default value), holding the type as decimal
// text, a newline, then the data. Key directories never begin with "=", so a value and a subkey of
// the same name cannot collide. '%', '/' and a key's leading '=' or '.' are escaped as %XX.

namespace {

struct Key {
  std::string dir;
};

// A value holds at most this many bytes; a bigger one counts as absent. The settings this store
// keeps are numbers and short strings.
constexpr std::size_t kMaxValueBytes = 64 * 1024;
// The type, as decimal text before the newline, has at most this many characters.
constexpr std::size_t kMaxTypeText = 10;
constexpr std::size_t kMaxValueFile = kMaxTypeText + 1 + kMaxValueBytes;

using platform::files::ConfigHome;
using platform::files::Fd;

bool IsPredefined(HKEY key) { return key == HKEY_CURRENT_USER; }

// The directory of an open key; empty for a handle that is not one.
std::string DirectoryOf(HKEY key) {
  if (key == HKEY_CURRENT_USER) return platform::RegistryRootDirectory();
  if (!key) return {};
  return reinterpret_cast<Key*>(key)->dir;
}

std::string Escape(const std::string& name, bool isValue) {
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    // A leading "." or "=" of a key would read as a hidden file or a value on disk.
    if (c == '%' || c == '/' || (i == 0 && !isValue && (c == '=' || c == '.'))) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

std::string Unescape(const std::string& name) {
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '%' && i + 2 < name.size()) {
      out += static_cast<char>(std::strtol(name.substr(i + 1, 2).c_str(), nullptr, 16));
      i += 2;
    } else {
      out += name[i];
    }
  }
  return out;
}

std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return names;
  while (const dirent* e = ::readdir(d)) {
    const std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The entry of dir that names the given key or value, matching letter case loosely; the escaped
// name as given when there is none yet.
std::string FindEntry(const std::string& dir, const std::string& escaped) {
  if (IsDirectory(dir)) {
    for (const auto& n : Entries(dir)) {
      if (::strcasecmp(n.c_str(), escaped.c_str()) == 0) return n;
    }
  }
  return escaped;
}

std::vector<std::string> SplitKeyPath(LPCSTR subKey) {
  std::vector<std::string> parts;
  std::string part;
  for (const char* p = subKey ? subKey : ""; *p; ++p) {
    if (*p == '\\') {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += *p;
    }
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}

LONG FromErrno(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
      return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
      return ERROR_ACCESS_DENIED;
    case ENOTEMPTY:
    case EEXIST:
      return ERROR_KEY_HAS_CHILDREN;
    default:
      return ERROR_GEN_FAILURE;
  }
}

HKEY NewHandle(std::string dir) { return reinterpret_cast<HKEY>(new Key{std::move(dir)}); }

std::string ValuePath(const std::string& dir, LPCSTR valueName) {
  return dir + "/" + FindEntry(dir, "=" + Escape(valueName ? valueName : "", true));
}

}  // namespace

namespace platform {
std::string RegistryRootDirectory() { return ConfigHome() + "/lumastra-registry"; }
}  // namespace platform

LONG RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD, LPSTR, DWORD, REGSAM, LPSECURITY_ATTRIBUTES,
                     PHKEY result, DWORD* disposition) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  std::string dir = DirectoryOf(key);
  if (dir.empty()) return ERROR_INVALID_HANDLE;
  if (IsPredefined(key)) platform::files::MakeDirectories(dir, 0700);
  if (!IsDirectory(dir)) return ERROR_FILE_NOT_FOUND;  // the parent key was deleted meanwhile
  bool created = false;
  for (const auto& part : SplitKeyPath(subKey)) {
    dir += "/" + FindEntry(dir, Escape(part, false));
    if (::mkdir(dir.c_str(), 0700) == 0) {
      created = true;
    } else if (errno != EEXIST || !IsDirectory(dir)) {
      return FromErrno(errno == EEXIST ? ENOTDIR : errno);
    }
  }
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  *result = NewHandle(std::move(dir));
  return ERROR_SUCCESS;
}

LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD, REGSAM, PHKEY result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  std::string dir = DirectoryOf(key);
  if (dir.empty()) return ERROR_INVALID_HANDLE;
  for (const auto& part : SplitKeyPath(subKey)) dir += "/" + FindEntry(dir, Escape(part, false));
  // The root always exists, as HKEY_CURRENT_USER does, even before anything was written.
  if (!(IsPredefined(key) && SplitKeyPath(subKey).empty()) && !IsDirectory(dir)) return ERROR_FILE_NOT_FOUND;
  *result = NewHandle(std::move(dir));
  return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY key) {
  if (!key) return ERROR_INVALID_HANDLE;
  if (!IsPredefined(key)) delete reinterpret_cast<Key*>(key);
  return ERROR_SUCCESS;
}

LONG RegQueryValueExA(HKEY key, LPCSTR valueName, DWORD*, DWORD* type, LPBYTE data, DWORD* dataSize) {
  const std::string dir = DirectoryOf(key);
  if (dir.empty()) return ERROR_INVALID_HANDLE;
  if (data && !dataSize) return ERROR_INVALID_PARAMETER;
  // The store is read at start-up: a pipe there must not hold it, a device or a huge file must not
  // pour into memory. Only a plain file counts as a value, and is looked at before it is opened,
  // since even opening a device can act on it.
  const std::string path = ValuePath(dir, valueName);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return ERROR_FILE_NOT_FOUND;
  std::string content;
  {
    const Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd) return ERROR_FILE_NOT_FOUND;
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return ERROR_FILE_NOT_FOUND;
    char buffer[4096];
    while (content.size() <= kMaxValueFile) {
      const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      content.append(buffer, static_cast<std::size_t>(got));
    }
  }
  const std::size_t newline = content.find('\n');
  if (newline == std::string::npos) return ERROR_FILE_NOT_FOUND;  // not a value we wrote
  const DWORD valueType = static_cast<DWORD>(std::strtoul(content.substr(0, newline).c_str(), nullptr, 10));
  const std::string bytes = content.substr(newline + 1);
  if (newline > kMaxTypeText || bytes.size() > kMaxValueBytes) return ERROR_FILE_NOT_FOUND;
  if (type) *type = valueType;
  const auto size = static_cast<DWORD>(bytes.size());
  LONG status = ERROR_SUCCESS;
  if (data) {
    if (*dataSize < size) {
      status = ERROR_MORE_DATA;
    } else {
      std::memcpy(data, bytes.data(), bytes.size());
    }
  }
  if (dataSize) *dataSize = size;
  return status;
}

LONG RegSetValueExA(HKEY key, LPCSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD dataSize) {
  const std::string dir = DirectoryOf(key);
  if (dir.empty()) return ERROR_INVALID_HANDLE;
  if (!IsDirectory(dir)) return ERROR_FILE_NOT_FOUND;
  // Nothing is stored that would read back as absent.
  if (dataSize > kMaxValueBytes) return ERROR_INVALID_PARAMETER;
  const std::string path = ValuePath(dir, valueName);
  // Written beside and renamed into place: a value is either the old one or the new one.
  std::string temp = dir + "/.value.XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return FromErrno(errno);
  std::string content = std::to_string(type) + "\n";
  if (data) content.append(reinterpret_cast<const char*>(data), dataSize);
  bool ok = true;
  for (std::size_t done = 0; ok && done < content.size();) {
    const ssize_t put = ::write(fd, content.data() + done, content.size() - done);
    if (put < 0 && errno == EINTR) continue;
    ok = put > 0;
    if (ok) done += static_cast<std::size_t>(put);
  }
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) {
    const int err = errno;
    ::unlink(temp.c_str());
    return FromErrno(err);
  }
  return ERROR_SUCCESS;
}

LONG RegDeleteValueA(HKEY key, LPCSTR valueName) {
  const std::string dir = DirectoryOf(key);
  if (dir.empty()) return ERROR_INVALID_HANDLE;
  return ::unlink(ValuePath(dir, valueName).c_str()) == 0 ? ERROR_SUCCESS : FromErrno(errno);
}

LONG RegDeleteKeyA(HKEY key, LPCSTR subKey) {
  std::string dir = DirectoryOf(key);
  if (dir.empty()) return ERROR_INVALID_HANDLE;
  const auto parts = SplitKeyPath(subKey);
  if (parts.empty()) return ERROR_INVALID_PARAMETER;
  for (const auto& part : parts) dir += "/" + FindEntry(dir, Escape(part, false));
  if (!IsDirectory(dir)) return ERROR_FILE_NOT_FOUND;
  for (const auto& n : Entries(dir)) {
    if (n[0] != '=' && n[0] != '.') return ERROR_KEY_HAS_CHILDREN;
  }
  for (const auto& n : Entries(dir)) ::unlink((dir + "/" + n).c_str());
  return ::rmdir(dir.c_str()) == 0 ? ERROR_SUCCESS : FromErrno(errno);
}

LONG RegEnumKeyA(HKEY key, DWORD index, LPSTR name, DWORD nameSize) {
  const std::string dir = DirectoryOf(key);
  if (dir.empty()) return ERROR_INVALID_HANDLE;
  DWORD i = 0;
  for (const auto& n : Entries(dir)) {
    if (n[0] == '=' || n[0] == '.' || !IsDirectory(dir + "/" + n)) continue;
    if (i++ != index) continue;
    const std::string plain = Unescape(n);
    if (!name || plain.size() + 1 > nameSize) return ERROR_MORE_DATA;
    std::memcpy(name, plain.c_str(), plain.size() + 1);
    return ERROR_SUCCESS;
  }
  return ERROR_NO_MORE_ITEMS;
}
