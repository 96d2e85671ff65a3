#include "platform/win/private/HomeFolders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace platform::files {
namespace {

// $HOME when it is absolute, else the password database's entry when that is, else the root.
std::string UserHome() {
  if (const char* home = std::getenv("HOME"); home && home[0] == '/') return home;
  // The reentrant lookup: a worker and the user-interface thread may map a name at the same time.
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
      found->pw_dir[0] == '/') {
    return found->pw_dir;
  }
  return "/";
}

}  // namespace

std::string CacheHome() {
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && xdg[0] == '/') return xdg;
  return UserHome() + "/.cache";
}

std::string ConfigHome() {
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') return xdg;
  return UserHome() + "/.config";
}

void MakeDirectories(const std::string& path, mode_t mode) {
  std::size_t pos = 0;
  while (pos != std::string::npos) {
    pos = path.find('/', pos + 1);
    const std::string partial = path.substr(0, pos);
    if (!partial.empty()) ::mkdir(partial.c_str(), mode);
  }
}

}  // namespace platform::files
