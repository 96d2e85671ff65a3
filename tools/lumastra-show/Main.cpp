// lumastra-show: the slideshow on pictures of this machine. Lumastra's picture table names servers
// that do not exist; this starts the picture mirror on loopback, points lumastra's proxy at it and
// stops the mirror again when lumastra ends.

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "facts/ProgramFiles.h"
#include "tools/picture-mirror/PictureWalk.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kUsage =
    "usage: lumastra-show [PATH...]\n"
    "Shows pictures full screen with lumastra, one after the other, again and again. Each PATH is a\n"
    "folder (its pictures and those of its subfolders, in natural order: img2 before img10) or a\n"
    "picture file, shown in the order given. Pictures: JPEG, PNG, WebP, GIF, TIFF, BMP, HEIC/HEIF,\n"
    "AVIF, JPEG XL, turned upright by their orientation. Hidden files and links are left out.\n"
    "Without PATH: the pictures folder (xdg-user-dir PICTURES, else ~/Pictures) when it holds\n"
    "pictures, else the picture mirror's own sample pictures.\n"
    "The pictures reach lumastra through the picture mirror, started on 127.0.0.1 for this run\n"
    "only: lumastra's http_proxy and https_proxy point at it with a secret of this run, and any\n"
    "request without that secret is refused. The mirror stops when lumastra ends.\n"
    "Exit code: lumastra's; 2 for a PATH without pictures or that cannot be read.\n";

constexpr const char* kSecretVariable = "LUMASTRA_MIRROR_SECRET";
constexpr const char* kListening = "picture-mirror listening on 127.0.0.1:";
constexpr auto kMirrorStartDeadline = std::chrono::seconds(30);
// How long lumastra may take over its end of session before it is made to end.
constexpr auto kStopDeadline = std::chrono::seconds(10);
// How long xdg-user-dir may take to name the pictures folder before ~/Pictures is taken instead.
constexpr auto kHelperDeadline = std::chrono::seconds(2);
// The proxy settings lumastra's own proxy replaces. The person's own are handed on under these
// names with this prefix, so that lumastra can give them back to a browser it opens.
constexpr const char* kProxyVariables[] = {"http_proxy",  "https_proxy", "no_proxy",  "HTTP_PROXY",
                                           "HTTPS_PROXY", "NO_PROXY",    "all_proxy", "ALL_PROXY"};
constexpr const char* kSavedPrefix = "LUMASTRA_SAVED_";
constexpr const char* kSavedMarker = "LUMASTRA_SAVED_PROXY=1";
// lumastra's picture files, which its end of session deletes; when it has to be killed, we do.
constexpr const char* kPictureFiles[] = {facts::kDownloadFile, facts::kDisplayFile};

void Say(const std::string& text) {
  std::printf("lumastra-show: %s\n", text.c_str());
  std::fflush(stdout);
}
void Complain(const std::string& text) { std::fprintf(stderr, "lumastra-show: %s\n", text.c_str()); }

bool IsExecutable(const fs::path& path) {
  return ::access(path.c_str(), X_OK) == 0 && fs::is_regular_file(path);
}

std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  std::array<char, 4096> buffer{};
  passwd entry{}, *found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
    return found->pw_dir;
  return {};
}

// A child with every signal back at its default and unblocked, in a process group of its own (so a
// Ctrl+C at the terminal reaches only us and we end things in order), that ends with us.
pid_t Spawn(const std::string& path, const std::vector<std::string>& args,
            const std::vector<std::string>& env, int stdinFd, int stdoutFd, int stderrFd) {
  std::vector<char*> argv, envp;
  std::vector<std::string> argsCopy = args, envCopy = env;
  for (std::string& a : argsCopy) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : envCopy) envp.push_back(e.data());
  envp.push_back(nullptr);
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  ::setpgid(0, 0);
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (::getppid() != parent) ::_exit(127);
  ::signal(SIGPIPE, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  if (stdinFd >= 0) ::dup2(stdinFd, STDIN_FILENO);
  if (stdoutFd >= 0) ::dup2(stdoutFd, STDOUT_FILENO);
  if (stderrFd >= 0) ::dup2(stderrFd, STDERR_FILENO);
  ::execve(path.c_str(), argv.data(), envp.data());
  ::_exit(127);
}

std::optional<int> Reap(pid_t pid, bool block) {
  int status = 0;
  pid_t done;
  while ((done = ::waitpid(pid, &status, block ? 0 : WNOHANG)) < 0 && errno == EINTR) {
  }
  if (done != pid) return std::nullopt;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 1;
}

// A stop signal read from the signal descriptor, or 0 for none (the children's ends are not).
int StopSignal(int signals) {
  signalfd_siginfo info{};
  while (::read(signals, &info, sizeof info) == sizeof info)
    if (info.ssi_signo != SIGCHLD) return static_cast<int>(info.ssi_signo);
  return 0;
}

// One read of fd, waiting for it until deadline and no longer than a stop signal takes to come:
// read()'s result (0 at the end), or -1 when the deadline passed, a stop signal came (stopSignal
// then names it) or the wait failed.
ssize_t ReadBefore(int fd, int signals, Clock::time_point deadline, char* buffer, std::size_t size,
                   int& stopSignal) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return -1;
    std::array<pollfd, 2> p{{{fd, POLLIN, 0}, {signals, POLLIN, 0}}};
    if (::poll(p.data(), p.size(), static_cast<int>(left)) < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if ((p[1].revents & POLLIN) && (stopSignal = StopSignal(signals)) != 0) return -1;
    if (!(p[0].revents & (POLLIN | POLLHUP))) continue;
    const ssize_t got = ::read(fd, buffer, size);
    if (got < 0 && errno == EINTR) continue;
    return got;
  }
}

// The pictures folder as the desktop names it: `xdg-user-dir PICTURES`, which answers the home
// folder itself when none is set; then ~/Pictures. The helper gets kHelperDeadline, and a stop
// signal meanwhile ends the wait (stopSignal says which).
std::string PicturesFolder(int signals, int& stopSignal) {
  const std::string home = HomeFolder();
  std::string answer;
  int out[2];
  if (::pipe2(out, O_CLOEXEC) == 0) {
    const int devnull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    std::string tool;
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    for (std::size_t start = 0; start <= dirs.size();) {
      const std::size_t end = std::min(dirs.find(':', start), dirs.size());
      const fs::path candidate = fs::path(dirs.substr(start, end - start)) / "xdg-user-dir";
      if (end > start && IsExecutable(candidate)) {
        tool = candidate;
        break;
      }
      start = end + 1;
    }
    if (!tool.empty()) {
      const pid_t pid = Spawn(tool, {tool, "PICTURES"}, env, devnull, out[1], devnull);
      ::close(out[1]);
      std::array<char, 1024> buffer;
      const auto deadline = Clock::now() + kHelperDeadline;
      bool complete = false;
      // A path is short; what goes beyond that is not a folder name worth reading on.
      while (answer.size() < 8192) {
        const ssize_t got = ReadBefore(out[0], signals, deadline, buffer.data(), buffer.size(), stopSignal);
        if (got <= 0) {
          complete = got == 0;
          break;
        }
        answer.append(buffer.data(), static_cast<std::size_t>(got));
      }
      ::close(out[0]);
      if (!complete) answer.clear();  // cut short: whatever came is no answer
      if (pid > 0) {
        // Its process group: a helper that is a script takes its own children with it. The helper
        // itself too, should it not have made its group yet.
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
        Reap(pid, true);
      }
    } else {
      ::close(out[0]);
      ::close(out[1]);
    }
    if (devnull >= 0) ::close(devnull);
  }
  while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r')) answer.pop_back();
  std::error_code ec;
  if (answer.empty() || answer.find('\n') != std::string::npos ||
      (!home.empty() && fs::equivalent(answer, home, ec))) {
    if (home.empty()) return {};
    answer = home + "/Pictures";
  }
  return answer;
}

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

bool IsProxyVariable(const std::string& name) {
  for (const char* v : kProxyVariables)
    if (name == v) return true;
  return false;
}

bool IsSavedVariable(const std::string& name) { return name.rfind(kSavedPrefix, 0) == 0; }

// This process's environment without the proxy settings, what we save of them and the secret,
// plus the given entries.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    if (!IsProxyVariable(name) && !IsSavedVariable(name) && name != kSecretVariable) env.push_back(entry);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

// The person's own proxy settings, under the saved names, and the marker that says they were saved
// (also when there were none).
std::vector<std::string> SavedProxySettings() {
  std::vector<std::string> saved;
  for (const char* name : kProxyVariables)
    if (const char* value = std::getenv(name))
      saved.push_back(std::string(kSavedPrefix) + name + "=" + value);
  saved.push_back(kSavedMarker);
  return saved;
}

// Where lumastra keeps its picture files: drive C's temp under the cache home, as it maps them.
std::string CacheHome() {
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && xdg[0] == '/') return xdg;
  const std::string home = HomeFolder();
  return home.empty() ? std::string() : home + "/.cache";
}

// After lumastra was killed: its two picture files go, and nothing else. The folders are entered
// without following links, and unlinking a name never touches what a link points to.
void RemovePictureFiles() {
  const std::string cache = CacheHome();
  if (cache.empty()) return;
  int fd = ::open(cache.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (const char* part : {facts::kProgramFolder, facts::kDriveFolder, facts::kPictureFolder}) {
    if (fd < 0) return;
    const int next = ::openat(fd, part, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ::close(fd);
    fd = next;
  }
  if (fd < 0) return;
  for (const char* name : kPictureFiles) ::unlinkat(fd, name, 0);
  ::close(fd);
}

// Reads the mirror's first line, which names its port; a stop signal in the meantime ends the wait.
int MirrorPort(int fd, int signals, int& stopSignal) {
  std::string line;
  const auto deadline = Clock::now() + kMirrorStartDeadline;
  while (line.size() < 256) {
    char c;
    if (ReadBefore(fd, signals, deadline, &c, 1, stopSignal) <= 0) return -1;
    if (c == '\n') break;
    line += c;
  }
  if (line.rfind(kListening, 0) != 0) return -1;
  const int port = std::atoi(line.c_str() + std::strlen(kListening));
  return port > 0 && port < 65536 ? port : -1;
}

void StopMirror(pid_t mirror, int watchFd) {
  if (watchFd >= 0) ::close(watchFd);
  ::kill(mirror, SIGTERM);
  const auto deadline = Clock::now() + kStopDeadline;
  while (Clock::now() < deadline) {
    if (Reap(mirror, false)) return;
    ::usleep(10000);
  }
  ::kill(mirror, SIGKILL);
  Reap(mirror, true);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> paths;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (options && (arg == "--help" || arg == "-h")) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (options && arg == "--version") {
      std::printf("lumastra-show %s\n", LUMASTRA_SHOW_VERSION);
      return 0;
    }
    if (options && arg == "--") {
      options = false;
    } else if (options && arg.size() > 1 && arg[0] == '-') {
      Complain("unknown option " + arg);
      std::fputs(kUsage, stderr);
      return 2;
    } else {
      paths.push_back(arg);
    }
  }

  // A reader of our output that goes away (`lumastra-show | head -1`) must not end the show.
  ::signal(SIGPIPE, SIG_IGN);
  // The stop signals and the children's ends are read from one descriptor, in order, from here on.
  sigset_t handled;
  sigemptyset(&handled);
  for (int s : {SIGTERM, SIGINT, SIGHUP, SIGCHLD}) sigaddset(&handled, s);
  ::sigprocmask(SIG_BLOCK, &handled, nullptr);
  const int signals = ::signalfd(-1, &handled, SFD_CLOEXEC | SFD_NONBLOCK);
  if (signals < 0) {
    Complain(std::string("cannot watch for signals: ") + std::strerror(errno));
    return 1;
  }

  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  const fs::path bin = self.parent_path();
  const fs::path program = bin / "lumastra";
  const fs::path mirror = (bin / LUMASTRA_SHOW_MIRROR_FROM_BIN).lexically_normal();
  for (const fs::path& p : {program, mirror}) {
    if (ec || !IsExecutable(p)) {
      Complain("cannot find " + p.string());
      return 1;
    }
  }

  // What to show: each path is walked once here, so that a path without a picture ends the run
  // before anything starts and the person learns what will be shown.
  std::vector<std::pair<std::string, bool>> shown;  // path, folder
  std::vector<std::string> summaries;
  if (!paths.empty()) {
    for (const std::string& path : paths) {
      try {
        const mirror::PictureRoot root(path);
        const mirror::WalkResult walk = mirror::Walk(root, 0);
        if (walk.pictures.empty()) {
          Complain(mirror::Summary(root, walk));
          return 2;
        }
        summaries.push_back(mirror::Summary(root, walk));
        shown.emplace_back(path, root.IsFolder());
      } catch (const std::exception& e) {
        Complain(e.what());
        return 2;
      }
      if (const int stop = StopSignal(signals)) return 128 + stop;
    }
  } else {
    int stop = 0;
    const std::string pictures = PicturesFolder(signals, stop);
    if (stop) return 128 + stop;
    try {
      if (!pictures.empty()) {
        const mirror::PictureRoot root(pictures);
        const mirror::WalkResult walk = mirror::Walk(root, 0);
        if (!walk.pictures.empty()) {
          summaries.push_back(mirror::Summary(root, walk));
          shown.emplace_back(pictures, root.IsFolder());
        }
      }
    } catch (const std::exception&) {
    }
    if (shown.empty())
      summaries.push_back("no pictures in " +
                          (pictures.empty() ? std::string("the pictures folder") : pictures) +
                          "; showing the picture mirror's sample pictures");
  }
  for (const std::string& line : summaries) Say(line);

  const std::string secret = Secret();
  if (secret.empty()) {
    Complain("cannot make a secret for the picture mirror");
    return 1;
  }

  // The mirror's standard input is ours: should we die without a word, it ends when the pipe closes.
  int watch[2], out[2];
  if (::pipe2(watch, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
    Complain(std::string("cannot start the picture mirror: ") + std::strerror(errno));
    return 1;
  }
  std::vector<std::string> mirrorArgs{mirror.string(), "--watch-stdin"};
  for (const auto& [path, folder] : shown)
    mirrorArgs.insert(mirrorArgs.end(), {folder ? "--dir" : "--file", path});
  const pid_t mirrorPid =
      Spawn(mirror.string(), mirrorArgs, ChildEnvironment({std::string(kSecretVariable) + "=" + secret}),
            watch[0], out[1], -1);
  ::close(watch[0]);
  ::close(out[1]);
  if (mirrorPid < 0) {
    Complain(std::string("cannot start the picture mirror: ") + std::strerror(errno));
    return 1;
  }
  int stopSignal = 0;
  const int port = MirrorPort(out[0], signals, stopSignal);
  ::close(out[0]);
  if (port < 0) {
    StopMirror(mirrorPid, watch[1]);
    if (stopSignal) return 128 + stopSignal;
    Complain("the picture mirror did not start");
    return 1;
  }
  Say("picture mirror on 127.0.0.1:" + std::to_string(port));

  if (const int stop = StopSignal(signals)) {
    StopMirror(mirrorPid, watch[1]);
    return 128 + stop;
  }
  const std::string proxy = "http://lumastra:" + secret + "@127.0.0.1:" + std::to_string(port);
  std::vector<std::string> showEnv = SavedProxySettings();
  showEnv.insert(showEnv.end(), {"http_proxy=" + proxy, "https_proxy=" + proxy});
  const pid_t show = Spawn(program.string(), {program.string()}, ChildEnvironment(showEnv), -1, -1, -1);
  if (show < 0) {
    Complain(std::string("cannot start lumastra: ") + std::strerror(errno));
    StopMirror(mirrorPid, watch[1]);
    return 1;
  }

  int status = 1;
  bool stopping = false, mirrorLost = false;
  bool killed = false;
  Clock::time_point killAt{};
  for (;;) {
    if (auto done = Reap(show, false)) {
      status = *done;
      break;
    }
    if (!mirrorLost && Reap(mirrorPid, false)) {
      // Without its mirror the show has nothing to show.
      Complain("the picture mirror ended; ending the show");
      mirrorLost = true;
      ::kill(show, SIGTERM);
      if (!stopping) killAt = Clock::now() + kStopDeadline;
      stopping = true;
    }
    if (stopping && !killed && Clock::now() >= killAt) {
      ::kill(show, SIGKILL);
      killed = true;
    }
    pollfd p{signals, POLLIN, 0};
    ::poll(&p, 1, stopping ? 100 : 1000);
    signalfd_siginfo info{};
    while (::read(signals, &info, sizeof info) == sizeof info) {
      if (info.ssi_signo == SIGCHLD) continue;
      // lumastra takes each of these as the end of the session and deletes its picture files.
      ::kill(show, static_cast<int>(info.ssi_signo));
      if (!stopping) killAt = Clock::now() + kStopDeadline;
      stopping = true;
    }
  }
  // A killed lumastra could not delete its picture files; nobody else will.
  if (killed || status == 128 + SIGKILL) RemovePictureFiles();
  if (!mirrorLost) {
    StopMirror(mirrorPid, watch[1]);
  } else {
    ::close(watch[1]);
  }
  return mirrorLost && status == 0 ? 1 : status;
}
