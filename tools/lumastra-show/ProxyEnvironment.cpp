#include "tools/lumastra-show/ProxyEnvironment.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdlib>

extern char** environ;

namespace show {
namespace {

// The secret comes through the environment, never a command line: every local user can read any
// process's command line, only its owner its environment.
constexpr const char* kSecretVariable = "LUMASTRA_MIRROR_SECRET";
// The proxy settings lumastra's own proxy replaces.
constexpr const char* kProxyVariables[] = {"http_proxy",  "https_proxy", "no_proxy",  "HTTP_PROXY",
                                           "HTTPS_PROXY", "NO_PROXY",    "all_proxy", "ALL_PROXY"};
constexpr const char* kSavedPrefix = "LUMASTRA_SAVED_";
constexpr const char* kSavedMarker = "LUMASTRA_SAVED_PROXY=1";

bool IsProxyVariable(const std::string& name) {
  for (const char* v : kProxyVariables)
    if (name == v) return true;
  return false;
}

// This process's environment without the proxy settings, what we save of them and the secret,
// plus the given entries.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    if (!IsProxyVariable(name) && name.rfind(kSavedPrefix, 0) != 0 && name != kSecretVariable)
      env.push_back(entry);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

}  // namespace

std::string Secret() {
  std::array<unsigned char, 32> bytes{};
  std::size_t have = 0;
  while (have < bytes.size()) {
    const ssize_t got = ::getrandom(bytes.data() + have, bytes.size() - have, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return {};
    have += static_cast<std::size_t>(got);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned char b : bytes) text += {kHex[b >> 4], kHex[b & 15]};
  return text;
}

std::vector<std::string> MirrorEnvironment(const std::string& secret) {
  return ChildEnvironment({std::string(kSecretVariable) + "=" + secret});
}

std::vector<std::string> ProgramEnvironment(const std::string& secret, int port) {
  // The marker says the settings were saved, also when there were none.
  std::vector<std::string> extra;
  for (const char* name : kProxyVariables)
    if (const char* value = std::getenv(name))
      extra.push_back(std::string(kSavedPrefix) + name + "=" + value);
  extra.push_back(kSavedMarker);
  const std::string proxy = "http://lumastra:" + secret + "@127.0.0.1:" + std::to_string(port);
  extra.insert(extra.end(), {"http_proxy=" + proxy, "https_proxy=" + proxy});
  return ChildEnvironment(extra);
}

}  // namespace show
