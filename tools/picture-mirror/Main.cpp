// picture-mirror: the loopback picture server of the demo and the tests. See MirrorServer.h.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tools/picture-mirror/MirrorServer.h"

namespace {

constexpr const char* kUsage =
    "usage: picture-mirror [--port N] [--dir FOLDER]... [--file PICTURE]... [--watch-stdin]\n"
    "                      [--head-deadline SECONDS] [--max-waiting N]\n"
    "                      [--control] [--delay SECONDS] [--shuffle] [--start-at PATH | --start-after PATH]\n"
    "                      [--list-fd N]\n"
    "  A forward HTTP proxy on 127.0.0.1 that answers the addresses of Lumastra's picture table.\n"
    "  --port N         listen on port N (default: a free port, printed on the first line)\n"
    "  --dir FOLDER     show FOLDER's pictures (walked recursively, in natural order) instead of\n"
    "                   made-up ones; each request served gets the next picture, as a JPEG\n"
    "  --file PICTURE   show this picture file; --dir and --file repeat, in the order given\n"
    "  --watch-stdin    end when standard input reaches its end (the parent has gone)\n"
    "  --head-deadline SECONDS  time a connection has for its first request's head (default 5)\n"
    "  --max-waiting N  connections that may wait for their head at once (default 1024);\n"
    "                   the one waiting longest is closed to make room\n"
    "  --control        standard input carries commands, one a line (pause, play, next, previous,\n"
    "                   delay SECONDS), and its end ends the mirror; events go to standard output\n"
    "                   (showing, failed, kinds, nothing: one a line, tab-separated)\n"
    "  --delay SECONDS  a picture answers every request until it has been served that long\n"
    "  --shuffle        a random order each pass, every picture once a pass\n"
    "  --start-at PATH  begin with this file of the list; --start-after PATH: with the one after it\n"
    "  --list-fd N      read more folders and files from descriptor N (NUL-separated), after the\n"
    "                   --dir and --file ones, before serving\n"
    "  With LUMASTRA_MIRROR_SECRET set in the environment, only requests that carry the proxy\n"
    "  credentials lumastra:<that secret> are answered; any other gets 407.\n";

// The secret comes through the environment, never the command line: every local user can read
// any process's command line, only its owner its environment.
constexpr const char* kSecretVariable = "LUMASTRA_MIRROR_SECRET";
constexpr const char* kProxyUser = "lumastra";

struct Options {
  int port = 0;
  std::vector<std::string> paths;
  bool watchStdin = false;
  mirror::GateLimits limits;
  // The show's controls.
  bool control = false;
  mirror::ShowOptions show;
  int listFd = -1;
};

template <typename Number>
bool ParseNumber(const char* v, Number& out) {
  if (!v) return false;
  const char* end = v + std::strlen(v);
  auto [p, ec] = std::from_chars(v, end, out);
  return ec == std::errc() && p == end;
}

// Every waiting connection holds a descriptor: the soft limit (often 1024) goes up to the hard one,
// and no more may wait than the descriptors leave room for.
std::size_t RoomForWaiting(std::size_t wanted) {
  constexpr rlim_t kKept = 64;  // the listener, the log, the picture files, the connections let in
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) != 0) return wanted;
  if (files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);
    ::getrlimit(RLIMIT_NOFILE, &files);
  }
  if (files.rlim_cur == RLIM_INFINITY) return wanted;
  return std::max<std::size_t>(
      1, std::min<std::size_t>(wanted,
                               files.rlim_cur > 2 * kKept ? files.rlim_cur - kKept : files.rlim_cur / 2));
}

// What the mirror ends with; a static, since a thread that ends the process may read it late.
std::atomic<int> exitCode{0};

// The show's controls: false for an argument that is none of them, or one without its value.
template <typename Value>
bool ParseShowArgument(const std::string& arg, Value&& value, Options& options) {
  if (arg == "--control") {
    options.control = true;
    return true;
  }
  if (arg == "--shuffle") {
    options.show.shuffle = true;
    return true;
  }
  if (arg != "--delay" && arg != "--start-at" && arg != "--start-after" && arg != "--list-fd") return false;
  const char* v = value();
  if (!v) return false;
  if (arg == "--delay") return mirror::ParseDelay(v, &options.show.delaySeconds);
  if (arg == "--list-fd") return ParseNumber(v, options.listFd) && options.listFd >= 0;
  (arg == "--start-at" ? options.show.startAt : options.show.startAfter) = v;
  return options.show.startAt.empty() || options.show.startAfter.empty();
}

// The paths of --list-fd: NUL-separated, to the descriptor's end.
bool ReadList(int fd, std::vector<std::string>* paths) {
  std::string all;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    all.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  for (std::size_t start = 0; start < all.size();) {
    std::size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    if (end > start) paths->push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return true;
}

// Ends the mirror when the process that started it is gone, even while every other thread is busy
// decoding: the kernel sends the stop signal. The parent may have gone before this was asked for.
void StopWithParent() {
  const pid_t parent = ::getppid();
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (::getppid() != parent || parent == 1) ::kill(::getpid(), SIGTERM);
}

// The control thread: each line of standard input is a command; its end ends the mirror. It looks
// at `stop` ten times a second, so that it is joined before the show it steers goes.
void ReadCommands(mirror::PictureSource& pictures, const std::atomic<bool>& stop) {
  std::string line;
  char buffer[4096];
  while (!stop) {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    const int ready = ::poll(&input, 1, 100);
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    for (ssize_t i = 0; i < got; ++i) {
      if (buffer[i] != '\n') {
        if (line.size() < 4096) line += buffer[i];
        continue;
      }
      pictures.Command(line);
      line.clear();
    }
  }
  if (!stop) ::kill(::getpid(), SIGTERM);
}

std::optional<Options> ParseArguments(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (arg == "--port") {
      if (!ParseNumber(value(), options.port) || options.port < 0 || options.port > 65535)
        return std::nullopt;
    } else if (arg == "--head-deadline") {
      double seconds = 0;
      if (!ParseNumber(value(), seconds) || !(seconds > 0 && seconds <= 3600)) return std::nullopt;
      options.limits.headDeadline = std::chrono::milliseconds(static_cast<long long>(seconds * 1000 + 0.5));
      if (options.limits.headDeadline.count() == 0)
        options.limits.headDeadline = std::chrono::milliseconds(1);
    } else if (arg == "--max-waiting") {
      if (!ParseNumber(value(), options.limits.maxWaiting) || options.limits.maxWaiting == 0)
        return std::nullopt;
    } else if (arg == "--dir" || arg == "--file") {
      const char* v = value();
      if (!v) return std::nullopt;
      options.paths.emplace_back(v);
    } else if (bool ok = false; mirror::TakeLabOption(arg, value, ok)) {
      if (!ok) return std::nullopt;
    } else if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      std::fputs(mirror::LabUsage(), stdout);
      std::exit(0);
    } else if (arg == "--watch-stdin") {
      options.watchStdin = true;
    } else if (!ParseShowArgument(arg, value, options)) {
      return std::nullopt;
    }
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  const auto options = ParseArguments(argc, argv);
  if (!options) {
    std::fputs(kUsage, stderr);
    std::fputs(mirror::LabUsage(), stderr);
    return 2;
  }

  std::string secret;
  if (const char* value = std::getenv(kSecretVariable)) {
    secret = value;
    ::unsetenv(kSecretVariable);
    if (secret.empty()) {
      std::fprintf(stderr, "picture-mirror: %s is set but empty\n", kSecretVariable);
      return 2;
    }
  }

  // A peer that hangs up mid-answer is routine here; it must not end the mirror.
  ::signal(SIGPIPE, SIG_IGN);
  // TERM and INT are taken by one thread of our own, so no thread is interrupted at a bad moment.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  StopWithParent();

  // The show's controls: what is listed joins the paths, and where the events go.
  std::vector<std::string> listed;
  if (options->listFd >= 0 &&
      (::fcntl(options->listFd, F_GETFD) < 0 || !ReadList(options->listFd, &listed))) {
    std::fprintf(stderr, "picture-mirror: cannot read the list on descriptor %d\n", options->listFd);
    return 2;
  }
  mirror::ShowEvents events(options->control, [] {
    // Without the launcher's controls, nothing to show ends the mirror, as a show would end.
    exitCode = 2;
    ::kill(::getpid(), SIGTERM);
  });
  const bool control = options->control;

  try {
    auto pictures =
        options->paths.empty() && listed.empty()
            ? std::make_unique<mirror::PictureSource>()
            : std::make_unique<mirror::PictureSource>(options->paths, options->show, &events, listed);
    const std::unique_ptr<mirror::Lab> lab = mirror::MakeLab();
    mirror::MirrorServer server(mirror::AddressBook(), *pictures, lab.get());
    if (!secret.empty()) server.RequireProxyCredentials(kProxyUser, secret);
    mirror::GateLimits limits = options->limits;
    limits.maxWaiting = RoomForWaiting(limits.maxWaiting);
    server.LimitHeads(limits);

    const int port = server.BindLoopback(options->port);
    if (port <= 0) {
      std::fprintf(stderr, "picture-mirror: cannot listen on 127.0.0.1:%d\n", options->port);
      return 1;
    }

    std::atomic<bool> signalled{false};
    std::thread stopper([&] {
      int signal = 0;
      sigwait(&stopSignals, &signal);
      signalled = true;
      // A decoder deaf to its cancel (or an event its reader does not take) does not hold the
      // end: a second after the signal the mirror is gone, whatever is still running.
      std::thread([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(900));
        std::fflush(stderr);
        ::_exit(exitCode);
      }).detach();
      pictures->Stop();   // cancels every decode
      server.Shutdown();  // also when serving has not begun yet: it then ends at once
    });
    std::atomic<bool> commandsEnd{false};
    std::thread commands;
    if (control) {
      commands = std::thread([&] { ReadCommands(*pictures, commandsEnd); });
    } else if (options->watchStdin) {
      std::thread([] {
        char buffer[256];
        while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
        }
        ::kill(::getpid(), SIGTERM);
      }).detach();
    }

    std::printf("picture-mirror listening on 127.0.0.1:%d\n", port);
    std::fflush(stdout);
    events.Open();
    std::string why;
    const bool served = server.Serve(&why);
    // A loop that ended on its own leaves the stopper waiting for a signal: give it one.
    if (!signalled) ::kill(::getpid(), SIGTERM);
    stopper.join();
    commandsEnd = true;
    if (commands.joinable()) commands.join();
    if (!served) {
      std::fprintf(stderr, "picture-mirror: %s\n", why.c_str());
      exitCode = 1;
    }
    // Cancelled, the converters are killed and reaped in moments: the mirror leaves none behind.
    if (!pictures->PreparationsEnded(std::chrono::milliseconds(300))) {
      // A preparation still on its way (stuck in the system) must not meet the end of what it
      // uses at exit; its converter ends with the mirror (ConverterMain.cpp).
      std::fflush(stdout);
      std::fflush(stderr);
      ::_exit(exitCode);
    }
    return exitCode;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "picture-mirror: %s\n", e.what());
    return 1;
  }
}
