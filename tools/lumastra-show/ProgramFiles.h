#pragma once
// What the launcher knows of lumastra's own files: where its drive C: is (as the program maps it),
// its lock there, its two picture files; and where the launcher keeps its own state.

#include <string>

namespace show {

// The home folder by lumastra's own rule: $HOME when it is absolute, else the password database's
// entry when that is, else "/". A relative $HOME would put our paths where the program never looks.
std::string HomeFolder();
// $XDG_CACHE_HOME when absolute, else ~/.cache: where lumastra's drive C: lives.
std::string CacheHome();
// $XDG_STATE_HOME when absolute, else ~/.local/state; the launcher's state lives in its lumastra/.
std::string StateHome();

// True when a lumastra of this account holds its drive (a show is running): it refuses a second.
bool ProgramRunning();

// After lumastra was killed: its two picture files go, and nothing else. The folders are entered
// without following links, and unlinking a name never touches what a link points to.
void RemovePictureFiles();

}  // namespace show
