#include "platform/win/Shell.h"

#include <fcntl.h>
#include <spawn.h>
#include <strings.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

extern char** environ;

namespace {

HINSTANCE Result(std::intptr_t code) { return reinterpret_cast<HINSTANCE>(code); }

void ReapWhenDone(pid_t pid) {
  // A detached thread, so the caller never waits and the opener never lingers as a zombie.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

// The opener inherits only what a program started from the desktop would have: no blocked or
// ignored signals (whatever a library of ours set aside), no terminal input, no descriptor of ours
// but standard output and error (libcurl makes its sockets without close-on-exec, and a browser
// that outlives the show would hold a download's connection or the drive's lock), and a session
// of its own, so the browser outlives a terminal the program was run from.
class SpawnSettings {
 public:
  SpawnSettings() {
    m_haveActions = posix_spawn_file_actions_init(&m_actions) == 0;
    m_haveAttributes = posix_spawnattr_init(&m_attributes) == 0;
    if (!m_haveActions || !m_haveAttributes) return;
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    m_ok = posix_spawn_file_actions_addopen(&m_actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0) == 0 &&
           posix_spawn_file_actions_addclosefrom_np(&m_actions, STDERR_FILENO + 1) == 0 &&
           posix_spawnattr_setsigmask(&m_attributes, &none) == 0 &&
           posix_spawnattr_setsigdefault(&m_attributes, &all) == 0 &&
           posix_spawnattr_setflags(&m_attributes,
                                    POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID) == 0;
  }
  ~SpawnSettings() {
    if (m_haveActions) posix_spawn_file_actions_destroy(&m_actions);
    if (m_haveAttributes) posix_spawnattr_destroy(&m_attributes);
  }
  SpawnSettings(const SpawnSettings&) = delete;
  SpawnSettings& operator=(const SpawnSettings&) = delete;

  bool Ok() const { return m_ok; }
  const posix_spawn_file_actions_t* Actions() const { return &m_actions; }
  const posix_spawnattr_t* Attributes() const { return &m_attributes; }

 private:
  posix_spawn_file_actions_t m_actions{};
  posix_spawnattr_t m_attributes{};
  bool m_haveActions = false;
  bool m_haveAttributes = false;
  bool m_ok = false;
};

// The proxy variables that libcurl, browsers and the desktop's tools read.
constexpr const char* kProxyVariables[] = {"http_proxy",  "https_proxy", "no_proxy",  "HTTP_PROXY",
                                           "HTTPS_PROXY", "NO_PROXY",    "all_proxy", "ALL_PROXY"};
constexpr std::string_view kSavedPrefix = "LUMASTRA_SAVED_";
constexpr std::string_view kSavedMarker = "LUMASTRA_SAVED_PROXY=";

bool IsProxyVariable(std::string_view name) {
  for (const char* proxy : kProxyVariables)
    if (name == proxy) return true;
  return false;
}

// What the opener (and the browser behind it, which may outlive the show) gets. Started by
// lumastra-show, the program's proxy variables point at the show's own mirror and carry its
// secret; the launcher kept the user's own under LUMASTRA_SAVED_<name> and said so with
// LUMASTRA_SAVED_PROXY. Then the child gets the user's own proxy settings back and nothing of
// the mirror's or the launcher's. Without the marker the environment passes as it is.
std::vector<std::string> ChildEnvironment(char** env) {
  bool saved = false;
  for (char** e = env; e && *e; ++e) saved = saved || std::string_view(*e).starts_with(kSavedMarker);
  std::vector<std::string> out;
  for (char** e = env; e && *e; ++e) {
    const std::string_view entry(*e);
    const std::string_view name = entry.substr(0, entry.find('='));
    if (!saved) {
      out.emplace_back(entry);
    } else if (name.starts_with(kSavedPrefix)) {
      const std::string_view own = name.substr(kSavedPrefix.size());
      if (IsProxyVariable(own) && name.size() < entry.size()) {
        out.push_back(std::string(own) + std::string(entry.substr(name.size())));
      }
    } else if (!IsProxyVariable(name)) {
      out.emplace_back(entry);
    }
  }
  return out;
}

}  // namespace

HINSTANCE ShellExecuteA(HWND, LPCSTR verb, LPCSTR file, LPCSTR, LPCSTR, int) {
  if (verb && ::strcasecmp(verb, "open") != 0) return Result(SE_ERR_NOASSOC);
  // An address is never mistaken for one of the opener's own options.
  if (!file || !*file || *file == '-') return Result(SE_ERR_FNF);

  const SpawnSettings settings;
  if (!settings.Ok()) return Result(SE_ERR_OOM);
  char opener[] = "xdg-open";
  char* argv[] = {opener, const_cast<char*>(file), nullptr};
  pid_t pid = 0;
  std::vector<std::string> environment;
  try {
    environment = ChildEnvironment(environ);
  } catch (const std::bad_alloc&) {
    return Result(SE_ERR_OOM);
  }
  std::vector<char*> envp;
  envp.reserve(environment.size() + 1);
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  const int error =
      ::posix_spawnp(&pid, opener, settings.Actions(), settings.Attributes(), argv, envp.data());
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
