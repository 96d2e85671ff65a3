/*
 * Child processes are started, read from and ended here with plain POSIX calls, and nothing is
 * kept between calls. KeepStandardDescriptors has to run before Spawn, whose placing of
 * descriptors counts on 0, 1 and 2 being open. WatchSignals supplies the descriptor that
 * StopSignal drains and that ReadBefore polls beside its data. HelperAnswer joins these pieces: it
 * spawns a program with a pipe as its output, gathers the output through ReadBefore, then kills
 * and reaps the program.
 */
#include "tools/lumastra-show/Children.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <utility>

extern char** environ;

namespace show {

namespace fs = std::filesystem;

void KeepStandardDescriptors() {
  // Going upwards matters: when fd is tried, all lower numbers are open already, so the open can
  // only land on fd itself.
  for (int fd = 0; fd < 3; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0) continue;
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0 && null != fd) ::close(null);  // an open lands on the lowest free number: fd
  }
}

int WatchSignals() {
  ::signal(SIGCHLD, SIG_DFL);
  sigset_t handled;
  sigemptyset(&handled);
  // The signals are blocked before they are read through the descriptor: an unblocked SIGTERM
  // would take its default action and end the process.
  for (int s : {SIGTERM, SIGINT, SIGHUP, SIGCHLD}) sigaddset(&handled, s);
  ::sigprocmask(SIG_BLOCK, &handled, nullptr);
  return ::signalfd(-1, &handled, SFD_CLOEXEC | SFD_NONBLOCK);
}

int StopSignal(int signals) {
  signalfd_siginfo info{};
  // Records of ended children are read and thrown away, so a caller learns of an end from Reap.
  // The descriptor is non-blocking: once it is empty, read fails and the loop ends. SIGCHLD
  // followed by SIGTERM gives 15.
  while (::read(signals, &info, sizeof info) == sizeof info)
    if (info.ssi_signo != SIGCHLD) return static_cast<int>(info.ssi_signo);
  return 0;
}

pid_t Spawn(const std::string& path, const std::vector<std::string>& args,
            const std::vector<std::string>& env, int stdinFd, int stdoutFd, int stderrFd, int extraFd) {
  std::vector<char*> argv, envp;
  // execve wants null-ended arrays of mutable pointers; these point into the copies. All of it is
  // built before the fork, so the child allocates no memory.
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
  // The death signal covers only a parent that dies after prctl. One that died between fork and
  // prctl shows here, as the child then has another parent.
  if (::getppid() != parent) ::_exit(127);
  // Ignored signals and the blocked mask both survive execve, so without this the new program
  // would start deaf to SIGTERM.
  for (int s : {SIGPIPE, SIGCHLD}) ::signal(s, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  // Our own standard descriptors are always open (KeepStandardDescriptors), so none of these is
  // below 3 but the target itself; dup2 onto itself would keep close-on-exec.
  const std::pair<int, int> placed[] = {{stdinFd, 0}, {stdoutFd, 1}, {stderrFd, 2}, {extraFd, 3}};
  for (const auto& [fd, target] : placed) {
    if (fd < 0) continue;
    if (fd == target ? ::fcntl(fd, F_SETFD, 0) < 0 : ::dup2(fd, target) < 0) ::_exit(127);
  }
  // Whatever our own parent left open (a desktop's sockets, a terminal's descriptors) stays here.
  ::close_range(extraFd >= 0 ? 4 : 3, ~0U, 0);
  ::execve(path.c_str(), argv.data(), envp.data());
  ::_exit(127);
}

std::optional<int> Reap(pid_t pid, bool block) {
  int status = 0;
  pid_t done;
  while ((done = ::waitpid(pid, &status, block ? 0 : WNOHANG)) < 0 && errno == EINTR) {
  }
  if (done < 0 && errno == ECHILD) return 1;
  // With WNOHANG, waitpid returns 0 while the child still runs, which is not pid.
  if (done != pid) return std::nullopt;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 1;
}

int StopChild(pid_t pid, std::chrono::milliseconds grace) {
  ::kill(pid, SIGTERM);
  const auto deadline = Clock::now() + grace;
  // Polled in steps of 5 ms, so a child that ends early is not waited for any longer. A grace of
  // zero goes straight to SIGKILL.
  while (Clock::now() < deadline) {
    if (const auto status = Reap(pid, false)) return *status;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::kill(pid, SIGKILL);
  return Reap(pid, true).value_or(128 + SIGKILL);
}

ssize_t ReadBefore(int fd, int signals, Clock::time_point deadline, char* buffer, std::size_t size,
                   int& stopSignal) {
  for (;;) {
    // Worked out anew each round, so interrupted or shortened waits do not move the deadline.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return -1;
    // Waits of a minute at most, so that a far deadline (none, in effect) needs no care.
    constexpr long long kLongestWait = 60'000;
    std::array<pollfd, 2> p{{{fd, POLLIN, 0}, {signals, POLLIN, 0}}};
    if (::poll(p.data(), p.size(), static_cast<int>(std::min<long long>(left, kLongestWait))) < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    // The signal comes before the data, so a stop wins when both are ready. A SIGCHLD alone gives
    // 0 and the wait goes on.
    if ((p[1].revents & POLLIN) && (stopSignal = StopSignal(signals)) != 0) return -1;
    // A closed pipe may report POLLHUP without POLLIN; it must still be read to get the 0 that
    // marks the end.
    if (!(p[0].revents & (POLLIN | POLLHUP))) continue;
    const ssize_t got = ::read(fd, buffer, size);
    if (got < 0 && errno == EINTR) continue;
    return got;
  }
}

bool WriteAll(int fd, const std::string& bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    const ssize_t put = ::write(fd, bytes.data() + at, bytes.size() - at);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    at += static_cast<std::size_t>(put);
  }
  return true;
}

std::string FindInPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  const std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  // Empty entries are skipped: in "/a::/b" the second has start and end both 3. A PATH that is not
  // set falls back to the usual folders.
  for (std::size_t start = 0; start <= dirs.size();) {
    const std::size_t end = std::min(dirs.find(':', start), dirs.size());
    const fs::path candidate = fs::path(dirs.substr(start, end - start)) / name;
    std::error_code ec;
    if (end > start && ::access(candidate.c_str(), X_OK) == 0 && fs::is_regular_file(candidate, ec))
      return candidate;
    start = end + 1;
  }
  return {};
}

std::string HelperAnswer(const std::vector<std::string>& argv, int signals,
                         std::chrono::milliseconds deadline, int& stopSignal) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return {};
  const int devnull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  // Our copy of the write end is closed right after this: while it stayed open, the pipe would
  // never report its end and the read would last until the deadline.
  const pid_t pid = Spawn(argv.front(), argv, env, devnull, out[1], devnull);
  ::close(out[1]);
  if (devnull >= 0) ::close(devnull);
  std::string answer;
  std::array<char, 1024> buffer;
  const auto end = Clock::now() + deadline;
  // Set only by the end of the output. A timeout, a stop signal or reaching 8192 bytes leaves it
  // false, and the answer is then empty.
  bool complete = false;
  // A path is short; what goes beyond that is not a folder name worth reading on.
  while (answer.size() < 8192) {
    const ssize_t got = ReadBefore(out[0], signals, end, buffer.data(), buffer.size(), stopSignal);
    if (got <= 0) {
      complete = got == 0;
      break;
    }
    answer.append(buffer.data(), static_cast<std::size_t>(got));
  }
  ::close(out[0]);
  if (pid > 0) {
    // Its process group: a helper that is a script takes its own children with it. The helper
    // itself too, should it not have made its group yet.
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    Reap(pid, true);
  }
  if (!complete) return {};  // cut short: whatever came is no answer
  while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r')) answer.pop_back();
  return answer.find('\n') == std::string::npos ? answer : std::string();
}

}  // namespace show
