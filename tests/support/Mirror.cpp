/*
 * Starts a picture mirror as a child process, talks to it over pipes, and ends it. The constructor
 * makes a scratch folder, spawns the child and reads the port from its first line; the scenario
 * then goes in and the request log comes out through files in that folder. Terminate and
 * WaitForEnd share m_pid and m_exit: whichever reaps the child sets m_pid to -1 and keeps the
 * result. Stop releases what is held, for the destructor and for a constructor that fails from the
 * spawn on.
 */
#include "tests/support/Mirror.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tools/picture-mirror/SamplePicture.h"

extern char** environ;

namespace {

constexpr auto kStartDeadline = std::chrono::seconds(30);
constexpr auto kStopDeadline = std::chrono::seconds(10);

// Adds the text of errno when it is not 0, so a caller whose failure is no system call's sets
// errno to 0 first.
[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error("PictureMirror: " + what +
                           (errno ? std::string(": ") + std::strerror(errno) : ""));
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) Fail("cannot write " + path);
}

// Reads the first line the child prints, waiting no longer than the deadline.
std::string ReadFirstLine(int fd, std::chrono::steady_clock::time_point deadline) {
  std::string line;
  for (;;) {
    // Worked out anew each round, so interrupted or partial reads do not stretch the deadline;
    // less than 1 ms left rounds down to 0 and ends the wait.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return line;
    pollfd p{fd, POLLIN, 0};
    const int n = ::poll(&p, 1, static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return line;
    // One byte at a time, so that nothing past the newline is taken from the pipe; later lines
    // stay there for ReadLine.
    char c;
    const ssize_t got = ::read(fd, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0 || c == '\n') return line;
    line += c;
  }
}

}  // namespace

PictureMirror::PictureMirror(MirrorOptions options) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = (tmp && *tmp ? std::string(tmp) : std::string("/tmp")) + "/lumastra-mirror-XXXXXX";
  errno = 0;
  if (!::mkdtemp(pattern.data())) Fail("cannot make a scratch folder");
  m_dir = pattern;
  m_scenarioPath = m_dir + "/scenario.txt";
  m_logPath = m_dir + "/requests.log";
  if (!options.raw) {
    WriteFile(m_scenarioPath, options.scenario);
    WriteFile(m_logPath, "");
  }

  int in[2], out[2];
  // Close-on-exec keeps this process's ends out of the child: a child that inherited in[1] would
  // hold its own input open and never see it end. The dup2 copies made for the child do not carry
  // the flag.
  if (::pipe2(in, O_CLOEXEC) != 0) Fail("pipe");
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    Fail("pipe");
  }
  m_stdinWrite = in[1];
  m_stdoutRead = out[0];

  // A list the mirror reads from descriptor 3 to its end; a pipe holds what a test lists.
  int list[2] = {-1, -1};
  if (!options.list.empty()) {
    if (::pipe2(list, O_CLOEXEC) != 0) Fail("pipe");
    ::fcntl(list[1], F_SETPIPE_SZ, static_cast<int>(options.list.size() + 4096));
    // Nobody reads the pipe yet, so the whole list must fit in it, hence the size set above. A
    // short write counts as failure, and closing the write end gives the reader its end of file.
    const bool written = ::write(list[1], options.list.data(), options.list.size()) ==
                         static_cast<ssize_t>(options.list.size());
    ::close(list[1]);
    if (!written) {
      ::close(list[0]);
      Fail("cannot write the list");
    }
    options.arguments.insert(options.arguments.end(), {"--list-fd", "3"});
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  if (list[0] >= 0) posix_spawn_file_actions_adddup2(&actions, list[0], 3);
  // Whatever this process blocks or ignores, the mirror must hear its stop signal.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, stops;
  sigemptyset(&none);
  sigemptyset(&stops);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGPIPE);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &stops);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  // Scenarios and the request log are the test mirror's; the mirror as lumastra-show starts it is
  // the shipped one.
  const std::string program = options.raw ? PICTURE_MIRROR_PATH : PICTURE_MIRROR_LAB_PATH;
  std::vector<std::string> args = {program, "--watch-stdin"};
  if (!options.raw) args.insert(args.end(), {"--scenario", m_scenarioPath, "--log", m_logPath});
  if (!options.dir.empty()) args.insert(args.end(), {"--dir", options.dir});
  args.insert(args.end(), options.arguments.begin(), options.arguments.end());
  // The pointers lead into the strings of args, which must not change from here until the spawn;
  // envp depends on env in the same way.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  env.insert(env.end(), options.environment.begin(), options.environment.end());
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  const int rc = ::posix_spawn(&m_pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  if (list[0] >= 0) ::close(list[0]);
  // posix_spawn returns its error instead of setting errno, so rc is put into errno for Fail,
  // after Stop, whose calls may change it. Stop is called by hand because a constructor that
  // throws runs no destructor.
  if (rc != 0) {
    m_pid = -1;
    Stop();
    errno = rc;
    Fail("cannot start " + program);
  }

  const std::string line = ReadFirstLine(m_stdoutRead, std::chrono::steady_clock::now() + kStartDeadline);
  const std::string prefix = "picture-mirror listening on 127.0.0.1:";
  // rfind at position 0 tests for a prefix: the prefix followed by 40123 gives port 40123. Another
  // line, or an empty one after a time-out, leaves m_port at 0.
  if (line.rfind(prefix, 0) == 0) m_port = std::atoi(line.c_str() + prefix.size());
  if (m_port <= 0 && !options.raw) {
    Stop();
    errno = 0;
    Fail("the mirror did not start (it said \"" + line + "\")");
  }
  if (m_port <= 0) m_port = 0;
}

PictureMirror::~PictureMirror() { Stop(); }

int PictureMirror::Terminate() {
  // Already reaped: the pid may belong to another process by now, so it is neither signalled nor
  // waited for again.
  if (m_pid <= 0) return m_exit;
  int status = 0;
  pid_t done = ::waitpid(m_pid, &status, WNOHANG);
  if (done == 0) {
    ::kill(m_pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + kStopDeadline;
    while ((done = ::waitpid(m_pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Still running after kStopDeadline. SIGKILL cannot be caught, so this wait has no deadline;
  // done stays 0, which makes the result -1.
  if (done == 0) {
    ::kill(m_pid, SIGKILL);
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    status = -1;
  }
  m_pid = -1;
  // An exit with code 3 gives 3; death by a signal gives -1, as does a waitpid that failed.
  m_exit = done > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return m_exit;
}

std::optional<int> PictureMirror::WaitForEnd(std::chrono::milliseconds deadline) {
  if (m_pid <= 0) return m_exit;
  const auto until = std::chrono::steady_clock::now() + deadline;
  int status = 0;
  pid_t done;
  while ((done = ::waitpid(m_pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // m_pid is kept, so Terminate or another WaitForEnd can still take up the running mirror.
  if (done == 0) return std::nullopt;
  m_pid = -1;
  m_exit = done > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return m_exit;
}

bool PictureMirror::Send(const std::string& line) {
  const std::string text = line + "\n";
  return m_stdinWrite >= 0 &&
         ::write(m_stdinWrite, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

void PictureMirror::CloseInput() {
  if (m_stdinWrite >= 0) ::close(m_stdinWrite);
  m_stdinWrite = -1;
}

std::optional<std::string> PictureMirror::ReadLine(std::chrono::milliseconds deadline) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    // Lines already buffered come before the deadline check, so even a deadline of 0 returns them.
    // With "a\nb\nc" in m_output, two calls give a and b, and c waits for its newline.
    if (const std::size_t end = m_output.find('\n'); end != std::string::npos) {
      std::string line = m_output.substr(0, end);
      m_output.erase(0, end + 1);
      return line;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0 || m_stdoutRead < 0) return std::nullopt;
    pollfd p{m_stdoutRead, POLLIN, 0};
    const int n = ::poll(&p, 1, static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    char buffer[4096];
    const ssize_t got = ::read(m_stdoutRead, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return std::nullopt;
    m_output.append(buffer, static_cast<std::size_t>(got));
  }
}

int PictureMirror::Connect() const {
  const int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(m_port));
  ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
  if (sock >= 0 && ::connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return sock;
  if (sock >= 0) ::close(sock);
  return -1;
}

void PictureMirror::Stop() {
  // The child goes first, so it no longer writes to the folder while that is being removed, and
  // its pipes are still open as it shuts down.
  Terminate();
  if (m_stdinWrite >= 0) ::close(m_stdinWrite);
  if (m_stdoutRead >= 0) ::close(m_stdoutRead);
  m_stdinWrite = m_stdoutRead = -1;
  if (!m_dir.empty()) {
    // The error code form does not throw for a failed removal, which matters because the
    // destructor comes through here.
    std::error_code ec;
    std::filesystem::remove_all(m_dir, ec);
    m_dir.clear();
  }
}

std::string PictureMirror::ProxyUrl() const { return "http://127.0.0.1:" + std::to_string(m_port); }

void UseMirrorAsProxy(const PictureMirror& mirror) {
  ::setenv("http_proxy", mirror.ProxyUrl().c_str(), 1);
  ::setenv("https_proxy", mirror.ProxyUrl().c_str(), 1);
  // A no_proxy entry would let its hosts bypass the mirror.
  for (const char* name : {"HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy", "NO_PROXY", "no_proxy"})
    ::unsetenv(name);
}

// In raw mode the mirror is not given this path, so a new scenario has no effect on it.
void PictureMirror::SetScenario(const std::string& text) {
  // The mirror reads the file on every request; a rename makes it see the old text or the new, whole.
  const std::string next = m_scenarioPath + ".next";
  WriteFile(next, text);
  if (std::rename(next.c_str(), m_scenarioPath.c_str()) != 0) Fail("cannot replace the scenario");
}

// Parses the whole file anew at each call; a file that is not there, as in raw mode, gives an
// empty list.
std::vector<MirrorRequest> PictureMirror::Log() const {
  std::ifstream in(m_logPath, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  const std::string text = all.str();
  std::vector<MirrorRequest> requests;
  std::size_t start = 0;
  // A line still being written has no newline yet; it is left for the next look.
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = text.substr(start, end - start);
    std::vector<std::string> fields;
    std::size_t from = 0;
    for (std::size_t tab; (tab = line.find('\t', from)) != std::string::npos; from = tab + 1)
      fields.push_back(line.substr(from, tab - from));
    fields.push_back(line.substr(from));
    // Three tabs make four fields: "12\t5\tU\tA" becomes ms 12, index 5, url U and userAgent A. A
    // line with another number of fields is skipped.
    if (fields.size() != 4) continue;
    requests.push_back({std::atoll(fields[0].c_str()), std::atoi(fields[1].c_str()), fields[2], fields[3]});
  }
  return requests;
}

std::vector<int> PictureMirror::AttemptedIndices() const {
  std::vector<int> indices;
  for (const MirrorRequest& r : Log()) indices.push_back(r.index);
  return indices;
}

bool PictureMirror::WaitForRequests(std::size_t count, std::chrono::milliseconds deadline) const {
  const auto until = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    // Looked at before the clock, so requests already logged count even with a deadline of 0.
    if (Log().size() >= count) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::string PictureMirror::Pattern(std::size_t n) {
  std::string bytes(n, '\0');
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(mirror::PatternByte(i));
  return bytes;
}

RefusedPort::RefusedPort(const char* ip) {
  m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  ::inet_pton(AF_INET, ip, &address.sin_addr);
  socklen_t length = sizeof(address);
  // Port 0 in the zeroed address asks the kernel for a free port, and getsockname tells which one
  // it chose. If a step fails, m_port stays 0.
  if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
      ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    m_port = ntohs(address.sin_port);
  }
}

RefusedPort::~RefusedPort() {
  if (m_fd >= 0) ::close(m_fd);
}
