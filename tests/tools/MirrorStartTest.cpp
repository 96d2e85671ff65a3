// The shipped mirror when it cannot start serving: one line on standard error naming why, and exit
// code 1, never an abort.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/Mirror.h"
#include "tests/support/Scratch.h"

namespace {

constexpr auto kDeadline = std::chrono::seconds(30);

struct Ended {
  int status = -1;  // waitpid's; -1 when it had to be killed at the deadline
  std::string errors;
};

// Runs the mirror with the arguments, under a descriptor limit when files > 0, and reads its
// standard error to its end.
Ended RunMirror(const std::string& program, const std::vector<std::string>& arguments, rlim_t files) {
  int err[2];
  if (::pipe2(err, O_CLOEXEC) != 0) return {};
  std::vector<std::string> args = {program};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(err[1], STDERR_FILENO);
    ::dup2(err[1], STDOUT_FILENO);  // the listening line too, to see what came before the failure
    ::close_range(3, ~0u, 0);       // whatever the test runner left open would count against the limit
    const rlimit limit{files, files};
    if (files > 0) ::setrlimit(RLIMIT_NOFILE, &limit);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(err[1]);
  Ended ended;
  const auto deadline = std::chrono::steady_clock::now() + kDeadline;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{err[0], POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buffer[512];
    const ssize_t got = ::read(err[0], buffer, sizeof buffer);
    if (got <= 0) break;
    ended.errors.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(err[0]);
  // Its end, within what is left of the deadline.
  const int process = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  pollfd p{process, POLLIN, 0};
  const bool done =
      process >= 0 && ::poll(&p, 1, static_cast<int>(std::max<long long>(0, left.count()))) == 1;
  if (process >= 0) ::close(process);
  int status = 0;
  if (!done) ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  if (done) ended.status = status;  // else -1: it had not ended by the deadline
  return ended;
}

struct Failure {
  const char* name;
  rlim_t files;        // descriptor limit; 0 for the usual one
  bool takenPort;      // asked to listen on a port another socket holds
  const char* cause;   // what the one line names
  bool alone = false;  // a copy of the mirror without its converter beside it, on a folder
};

void PrintTo(const Failure& f, std::ostream* os) { *os << f.name; }

class MirrorStart : public ::testing::TestWithParam<Failure> {};

TEST_P(MirrorStart, FailsWithOneLineAndExitCodeOne) {
  const Failure f = GetParam();
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizers' runtime needs descriptors of its own (its reports read /proc), so a handful
  // tells nothing of the mirror there.
  if (f.files > 0) GTEST_SKIP() << "a descriptor limit this low is the sanitizers' own failure";
#endif
  RefusedPort taken;  // bound, so nobody else can listen on it
  std::vector<std::string> arguments;
  if (f.takenPort) arguments = {"--port", std::to_string(taken.Port())};
  std::string program = PICTURE_MIRROR_PATH;
  const std::filesystem::path scratch = lumastra_test::MakeScratchFolder("mirror-start");
  if (f.alone) {
    program = scratch / "picture-mirror";
    std::filesystem::copy_file(PICTURE_MIRROR_PATH, program);
    std::filesystem::create_directories(scratch / "pictures");
    std::ofstream(scratch / "pictures" / "a.jpg", std::ios::binary)
        << std::string("\xFF\xD8\xFF\xE0", 4) << std::string(60, '\0');
    arguments = {"--dir", (scratch / "pictures").string()};
  }
  const Ended ended = RunMirror(program, arguments, f.files);
  std::error_code ec;
  std::filesystem::remove_all(scratch, ec);
  ASSERT_NE(ended.status, -1) << "the mirror did not end";
  ASSERT_TRUE(WIFEXITED(ended.status))
      << "ended by signal " << WTERMSIG(ended.status) << ": " << ended.errors;
  EXPECT_EQ(WEXITSTATUS(ended.status), 1) << ended.errors;
  // At most the listening line before it, then the one line of the failure.
  std::string failure = ended.errors;
  if (failure.rfind("picture-mirror listening on", 0) == 0) failure.erase(0, failure.find('\n') + 1);
  EXPECT_EQ(std::count(failure.begin(), failure.end(), '\n'), 1) << ended.errors;
  EXPECT_EQ(failure.rfind("picture-mirror: ", 0), 0u) << ended.errors;
  EXPECT_NE(failure.find(f.cause), std::string::npos) << ended.errors;
}

INSTANTIATE_TEST_SUITE_P(
    Failures, MirrorStart,
    ::testing::Values(Failure{"port_taken", 0, true, "cannot listen"},
                      // The listener is the fourth descriptor: nothing is left for the door's wake-up.
                      Failure{"four_descriptors", 4, false, "cannot open the door"},
                      // The door's wait set fits, its wake-up does not.
                      Failure{"five_descriptors", 5, false, "cannot open the door"},
                      // Installed without the converter it runs for every picture.
                      Failure{"no_converter", 0, false, "cannot find", true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
