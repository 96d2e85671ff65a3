#pragma once
// The user's folders of the XDG base directories, and the making of directories below them.

#include <sys/types.h>

#include <string>

namespace platform::files {

// $XDG_CACHE_HOME when it is absolute, else the home's .cache.
std::string CacheHome();
// $XDG_CONFIG_HOME when it is absolute, else the home's .config.
std::string ConfigHome();
// mkdir -p: makes each missing directory of path with mode; one that exists is left as it is.
// Nothing is reported: the caller opens or checks what it needs.
void MakeDirectories(const std::string& path, mode_t mode);

}  // namespace platform::files
