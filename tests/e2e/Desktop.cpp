/*
 * Starts child processes, bounds how long each may take, and builds a virtual X screen on top of
 * them. Both kinds of child go through Spawn: Process keeps one that runs on beside the test,
 * while RunCommand blocks until a short-lived helper is done and hands back its output. The screen
 * holds its Xvfb server as a Process and reaches it through helper commands, so probing, grabbing
 * and input all obey CommandDeadline(). That deadline also depends on a per-thread scope end,
 * which DeadlineScope sets and puts back.
 */
#include "tests/e2e/Desktop.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/support/Scratch.h"

extern char** environ;

namespace e2e {
namespace {

// An inherited variable named in extra is left out before the additions go in, so the child never
// sees two values for it. An empty value still sets the variable: {"DISPLAY", ""} becomes
// "DISPLAY=", not an unset name.
std::vector<std::string> MergedEnvironment(const Environment& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const auto& [k, v] : extra) replaced = replaced || k == name;
    if (!replaced) env.push_back(entry);
  }
  for (const auto& [k, v] : extra) env.push_back(k + "=" + v);
  return env;
}

// The pointers lead into the strings' own buffers, so the vector must outlive them and stay
// unchanged until exec. The closing null is how exec finds the end of the list.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> p;
  for (auto& s : strings) p.push_back(s.data());
  p.push_back(nullptr);
  return p;
}

// fork and exec with everything prepared beforehand, so the child only calls what is safe there.
// A child in a group of its own can be killed with everything it started.
pid_t Spawn(std::vector<std::string> argv, const Environment& extra, int stdinFd, int stdoutFd, int stderrFd,
            bool ownGroup = false) {
  std::vector<std::string> env = MergedEnvironment(extra);
  std::vector<char*> args = Pointers(argv);
  std::vector<char*> envp = Pointers(env);
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // A test killed at its time-out takes its servers and the program with it.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // Had the parent died before prctl took effect, no death signal would ever come; a changed
    // parent pid shows that case.
    if (::getppid() != parent) ::_exit(127);
    if (ownGroup) ::setpgid(0, 0);
    // The copy that dup2 makes is not close-on-exec, so 0, 1 and 2 survive exec while the
    // originals close. A negative descriptor leaves that stream as inherited.
    if (stdinFd >= 0) ::dup2(stdinFd, 0);
    if (stdoutFd >= 0) ::dup2(stdoutFd, 1);
    if (stderrFd >= 0) ::dup2(stderrFd, 2);
    ::execvpe(args[0], args.data(), envp.data());
    ::_exit(127);
  }
  // A failed exec does not show here: the child then exits with 127, which the caller meets as an
  // ordinary exit status.
  return pid;
}

// An exit code passes through unchanged; a death by SIGKILL (9) gives 137.
int DecodeStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

using Clock = std::chrono::steady_clock;

// max() stands for no scope, so std::min then picks the other limit.
thread_local Clock::time_point t_scopeEnd = Clock::time_point::max();

int MillisecondsUntil(Clock::time_point end) {
  // Rounded up, so 0.3 ms left polls for 1 ms rather than 0 and does not spin. A past end gives 0,
  // and the upper bound keeps a far one within poll's int.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 1'000'000));
}

}  // namespace

// Taking the minimum means an inner scope can shorten the outer limit but not extend it. Scopes
// must end in reverse order for the saved value to be right.
DeadlineScope::DeadlineScope(Clock::time_point end) : m_outer(t_scopeEnd) {
  t_scopeEnd = std::min(end, m_outer);
}
DeadlineScope::~DeadlineScope() { t_scopeEnd = m_outer; }

Clock::time_point CommandDeadline() { return std::min(Clock::now() + kCommandPatience, t_scopeEnd); }

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

Process::Process(const std::vector<std::string>& argv, const Environment& extra,
                 const std::string& outputFile, const std::string& errorFile) {
  const int devnull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int out = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  // With no errorFile both streams share one descriptor, which must then be closed only once.
  const int err =
      errorFile.empty() ? out : ::open(errorFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  m_pid = Spawn(argv, extra, devnull, out, err);
  ::close(devnull);
  if (out >= 0) ::close(out);
  if (err >= 0 && err != out) ::close(err);
}

Process::~Process() {
  if (Running()) {
    ::kill(m_pid, SIGKILL);
    Wait(std::chrono::seconds(10));
  }
}

bool Process::Running() {
  if (m_status || m_pid <= 0) return false;
  int status = 0;
  // This call also reaps the child, after which the system may reuse its pid. The stored status
  // stops later calls from waiting on or signalling that number.
  if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
    m_status = DecodeStatus(status);
    return false;
  }
  return true;
}

std::optional<int> Process::Wait(std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  // The state is checked before the clock, so even a zero deadline reports a child that has
  // already ended.
  while (Running()) {
    if (std::chrono::steady_clock::now() >= end) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return m_status;
}

void Process::Signal(int signal) {
  if (Running()) ::kill(m_pid, signal);
}

std::string RunCommand(const std::vector<std::string>& argv, const Environment& extra) {
  const Clock::time_point end = CommandDeadline();
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const int devnull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  // The group gets the child's pid as its id, which kill(-pid) below relies on. The parent's write
  // end is closed straight after, or the pipe would never reach its end.
  const pid_t pid = Spawn(argv, extra, devnull, pipeFds[1], devnull, true);
  ::close(pipeFds[1]);
  ::close(devnull);
  std::string output;
  char buffer[1 << 16];
  bool killed = false;
  // Read until the end of its output, then reap it; either may hang, so both watch the clock.
  for (bool open = true; open;) {
    pollfd p{pipeFds[0], POLLIN, 0};
    const int ready = ::poll(&p, 1, MillisecondsUntil(end));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      // Out of time, or something it started still holds the output open.
      ::kill(-pid, SIGKILL);
      killed = true;
      break;
    }
    const ssize_t got = ::read(pipeFds[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0)
      open = false;
    else
      output.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(pipeFds[0]);
  int status = 0;
  // A command can close its output and go on running, so the end of the pipe does not prove that
  // it has ended.
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (killed || Clock::now() >= end) {
      ::kill(-pid, SIGKILL);
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      killed = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (killed) {
    std::string line = "e2e: killed at its deadline:";
    for (const auto& a : argv) line += " " + a;
    std::fprintf(stderr, "%s\n", line.c_str());
  }
  // The exit status is dropped; callers judge by the output, which may be partial or empty.
  return output;
}

Rgb Screenshot::At(int x, int y) const {
  // Pixel (2, 1) of a shot 1024 wide starts at (1024 + 2) * 3 = 3078. Coordinates must lie inside
  // the shot, as nothing checks them here.
  const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
  return {rgb[i], rgb[i + 1], rgb[i + 2]};
}

VirtualScreen::VirtualScreen(int width, int height)
    : m_scratch(lumastra_test::MakeScratchFolder("lumastra-xvfb")), m_width(width), m_height(height) {
  // A server that reports itself ready and then does not answer, or answers as a screen of another
  // size, is not ours to use: another one takes its place, on a number it picks afresh.
  for (int attempt = 1; attempt <= 3; ++attempt) {
    StartServer();
    if (Answers()) return;
    std::fprintf(stderr, "e2e: Xvfb on %s does not answer as a %dx%d screen; starting another\n%s\n",
                 m_display.c_str(), m_width, m_height, ReadFile(m_scratch + "/xvfb.txt").c_str());
    // Kills the old server before the next attempt starts one.
    m_server.reset();
  }
  throw std::runtime_error("no Xvfb answered");
}

void VirtualScreen::StartServer() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const std::string screen = std::to_string(m_width) + "x" + std::to_string(m_height) + "x24";
  // The server writes its display number on the pipe once it accepts clients.
  ::fcntl(fds[1], F_SETFD, 0);  // the one descriptor the server inherits
  // -noreset: by default the server starts afresh whenever its last client leaves, and a client
  // that connects meanwhile (the program, after a helper command's probe) is turned away or hangs.
  m_server = std::make_unique<Process>(
      std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen,
                               "-nolisten", "tcp", "-noreset"},
      Environment{}, m_scratch + "/xvfb.txt");
  ::close(fds[1]);
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  const auto end = Clock::now() + kPatience;
  while (::poll(&p, 1, MillisecondsUntil(end)) > 0) {
    char c;
    // Stops at the newline, or at the end of the pipe when the server exits first. "97\n" leads to
    // the display ":97".
    if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
    number += c;
  }
  ::close(fds[0]);
  if (number.empty()) throw std::runtime_error("Xvfb did not start: " + ReadFile(m_scratch + "/xvfb.txt"));
  m_display = ":" + number;
}

bool VirtualScreen::Answers() const {
  // Cuts the usual 20 seconds for a command to 10, so a mute server is given up sooner.
  const DeadlineScope scope(Clock::now() + std::chrono::seconds(10));
  const std::string size = std::to_string(m_width) + "x" + std::to_string(m_height) + " pixels";
  return RunCommand({"xdpyinfo", "-display", m_display}, Environment{}).find("dimensions:    " + size) !=
         std::string::npos;
}

VirtualScreen::~VirtualScreen() {
  // After Close() this does nothing and the Wait returns at once, since the status is already
  // stored. The server must be gone before its log folder is removed.
  m_server->Signal(SIGTERM);
  m_server->Wait(std::chrono::seconds(10));
  m_server.reset();
  std::error_code ec;
  std::filesystem::remove_all(m_scratch, ec);
}

std::string VirtualScreen::ServerLog() const { return ReadFile(m_scratch + "/xvfb.txt"); }

bool VirtualScreen::Close() {
  m_server->Signal(SIGTERM);
  return m_server->Wait(std::chrono::seconds(10)).has_value();
}

Screenshot VirtualScreen::Grab() const {
  Screenshot shot;
  shot.width = m_width;
  shot.height = m_height;
  const std::string raw =
      RunCommand({"import", "-display", m_display, "-window", "root", "-depth", "8", "rgb:-"}, Environment{});
  shot.rgb.assign(raw.begin(), raw.end());
  // Pads short output with zeros, so At() stays within the vector. If import yields nothing, the
  // shot is all black.
  shot.rgb.resize(static_cast<std::size_t>(m_width) * m_height * 3);
  return shot;
}

std::string VirtualScreen::XDoTool(const std::vector<std::string>& args) const {
  std::vector<std::string> argv{"xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunCommand(argv, {{"DISPLAY", m_display}});
}

}  // namespace e2e
