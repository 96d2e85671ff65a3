/*
 * Reads /proc to list the descriptors above standard error that a process holds without
 * close-on-exec. One function inspects a given pid; the other starts a sleeping child, has the
 * first inspect it, then kills and reaps it whether or not the inspection throws.
 */
#include "tests/support/ChildDescriptors.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <stdexcept>

extern char** environ;

namespace fs = std::filesystem;

namespace lumastra_test {

std::vector<std::string> InheritedDescriptors(pid_t pid) {
  std::vector<std::string> inherited;
  const fs::path proc = "/proc/" + std::to_string(pid);
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(proc / "fd", error)) {
    const std::string fd = entry.path().filename().string();
    if (std::stoi(fd) <= STDERR_FILENO) continue;
    std::ifstream info(proc / "fdinfo" / fd);
    long flags = -1;
    // The field is octal: 0100002 is listed, while 02100002 carries O_CLOEXEC on x86 and is
    // skipped.
    for (std::string line; std::getline(info, line);)
      if (line.rfind("flags:", 0) == 0) flags = std::stol(line.substr(6), nullptr, 8);
    if (flags < 0 || (flags & O_CLOEXEC)) continue;  // gone meanwhile, or the child's own
    std::error_code unreadable;
    inherited.push_back(fd + " -> " + fs::read_symlink(entry.path(), unreadable).string());
  }
  // A directory that cannot be opened yields no entries, so without this check a failed read would
  // look like a child that inherits nothing.
  if (error) throw std::runtime_error("cannot read the descriptors of " + proc.string());
  return inherited;
}

std::vector<std::string> WhatAPlainChildInherits() {
  char sleep[] = "sleep";
  char seconds[] = "60";
  char* argv[] = {sleep, seconds, nullptr};
  pid_t pid = 0;
  // posix_spawn returns once the child has run exec: its descriptors are the inherited ones.
  if (const int e = ::posix_spawnp(&pid, sleep, nullptr, nullptr, argv, environ); e != 0)
    throw std::runtime_error("cannot start a child");
  std::vector<std::string> inherited;
  try {
    // Without the catch, a throw here would leave the child sleeping for up to a minute and then
    // unreaped.
    inherited = InheritedDescriptors(pid);
  } catch (...) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    throw;
  }
  ::kill(pid, SIGKILL);  // ends at once: the wait below cannot hang
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  return inherited;
}

}  // namespace lumastra_test
