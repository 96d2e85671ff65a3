#include "platform/win/Shell.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <strings.h>
#include <system_error>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

extern char** environ;

namespace {

HINSTANCE Result(std::intptr_t code) { return reinterpret_cast<HINSTANCE>(code); }

// The opener must not read the terminal the program was started from.
bool RedirectStdinFromNull(posix_spawn_file_actions_t& actions) {
  return posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0) == 0;
}

void ReapWhenDone(pid_t pid) {
  // A detached thread, so the caller never waits and the opener never lingers as a zombie.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

}  // namespace

HINSTANCE ShellExecuteA(HWND, LPCSTR verb, LPCSTR file, LPCSTR, LPCSTR, int) {
  if (verb && ::strcasecmp(verb, "open") != 0) return Result(SE_ERR_NOASSOC);
  // An address is never mistaken for one of the opener's own options.
  if (!file || !*file || *file == '-') return Result(SE_ERR_FNF);

  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return Result(SE_ERR_OOM);
  if (!RedirectStdinFromNull(actions)) {
    posix_spawn_file_actions_destroy(&actions);
    return Result(SE_ERR_OOM);
  }
  char opener[] = "xdg-open";
  char* argv[] = {opener, const_cast<char*>(file), nullptr};
  pid_t pid = 0;
  const int error = ::posix_spawnp(&pid, opener, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  switch (error) {
    case 0:
      break;
    case ENOENT:
    case ENOTDIR:
      return Result(SE_ERR_FNF);
    case EACCES:
    case EPERM:
      return Result(SE_ERR_ACCESSDENIED);
    default:
      return Result(SE_ERR_OOM);
  }
  try {
    ReapWhenDone(pid);
  } catch (const std::system_error&) {
    // No thread to spare: the opener stays a zombie until the program ends, which is better
    // than freezing the window until the browser is closed.
  }
  return Result(42);
}
