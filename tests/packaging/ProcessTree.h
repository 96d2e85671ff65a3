#pragma once
// A launcher's run as the tests watch it: the mirror port it names, the pictures the screen shows
// one after another; and what is left of it: a process's children, whether a pid still lives,
// whether a loopback port still answers.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/Desktop.h"
#include "tests/e2e/ShownPicture.h"

namespace packaging {

// Whatever the machine says, no proxy: only the launcher's may bring a picture.
inline void ClearProxyEnvironment() {
  for (const char* v : {"http_proxy", "https_proxy", "no_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY",
                        "NO_PROXY", "ALL_PROXY"})
    ::unsetenv(v);
}

// The port of the mirror the launcher says it started, read from its output; 0 when the launcher
// ends first or the wait's patience runs out.
inline int LauncherMirrorPort(const std::filesystem::path& output, e2e::Process& launcher) {
  int port = 0;
  e2e::WaitFor([&] {
    const std::string text = e2e::ReadFile(output);
    const std::string prefix = "lumastra-show: picture mirror on 127.0.0.1:";
    const std::size_t at = text.find(prefix);
    if (at != std::string::npos && text.find('\n', at) != std::string::npos)
      port = std::atoi(text.c_str() + at + prefix.size());
    return port > 0 || !launcher.Running();
  });
  return port;
}

// The distinct pictures the screen shows one after another, until there are count of them (fewer
// when the launcher ends first or the wait's patience runs out).
inline std::vector<int> ShownSequence(const e2e::VirtualScreen& screen, e2e::Process& launcher,
                                      std::size_t count) {
  std::vector<int> seen;
  e2e::WaitFor([&] {
    const int shown = e2e::ShownPicture(screen.Grab());
    if (shown != 0 && (seen.empty() || seen.back() != shown)) seen.push_back(shown);
    return seen.size() >= count || !launcher.Running();
  });
  return seen;
}

// The pids whose parent is pid.
inline std::vector<pid_t> Children(pid_t pid) {
  std::vector<pid_t> children;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = e2e::ReadFile(entry.path() / "stat");
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    char state;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent == pid) children.push_back(std::stoi(name));
  }
  return children;
}

inline bool Alive(pid_t pid) { return ::kill(pid, 0) == 0; }

// True when nothing listens on 127.0.0.1:port any more.
inline bool PortRefuses(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
  const bool refused = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0;
  ::close(fd);
  return refused;
}

}  // namespace packaging
