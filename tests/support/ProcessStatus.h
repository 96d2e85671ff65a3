#pragma once
// A process watched from outside: a figure of its /proc/PID/status in KiB ("VmRSS:" what it holds
// now, "VmHWM:" the most it held), -1 when it is gone or has no such line.

#include <sys/types.h>

#include <fstream>
#include <string>

namespace lumastra_test {

inline long StatusKiB(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(field.size()));
  return -1;
}

}  // namespace lumastra_test
