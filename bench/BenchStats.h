#pragma once
// What the benchmarks share: a clock in milliseconds, median, 90th percentile and minimum of a set
// of runs, and the
// time of a whole child process (the floors that are other programs: djpeg, feh, curl, cp).
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace bench {
using Clock = std::chrono::steady_clock;

inline double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Runs {
  std::vector<double> values;
  void Add(double v) { values.push_back(v); }
  double Median() const {
    std::vector<double> v = values;
    std::sort(v.begin(), v.end());
    if (v.empty()) return 0;
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  }
  // The nearest-rank percentile: the smallest value that p per cent of the runs do not exceed.
  double Percentile(double p) const {
    std::vector<double> v = values;
    std::sort(v.begin(), v.end());
    if (v.empty()) return 0;
    const auto rank = static_cast<std::size_t>(std::ceil(p / 100 * static_cast<double>(v.size())));
    return v[std::clamp<std::size_t>(rank, 1, v.size()) - 1];
  }
  double P90() const { return Percentile(90); }
  double Min() const { return values.empty() ? 0 : *std::min_element(values.begin(), values.end()); }
  double Max() const { return values.empty() ? 0 : *std::max_element(values.begin(), values.end()); }
};

struct ChildResult {
  bool ok = false;
  double ms = 0;
  long maxRssKiB = 0;  // the child's peak resident memory
};

// Runs argv to its end with stdout and stderr on /dev/null; ok when it exits with 0.
inline ChildResult RunChild(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  ChildResult result;
  const auto start = Clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return result;
  int status = 0;
  rusage usage{};
  if (::wait4(pid, &status, 0, &usage) != pid) return result;
  result.ms = Ms(Clock::now() - start);
  result.maxRssKiB = usage.ru_maxrss;
  result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return result;
}

// A field of a process's /proc status in KiB ("VmRSS:", "VmHWM:"); -1 when it cannot be read.
inline long StatusKiB(pid_t pid, const char* field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  const std::string name(field);
  for (std::string line; std::getline(status, line);)
    if (line.rfind(name, 0) == 0) return std::atol(line.c_str() + name.size());
  return -1;
}

// Each processor's idle time so far, in clock ticks, from /proc/stat.
inline std::vector<long long> IdleTicks() {
  std::ifstream stat("/proc/stat");
  std::vector<long long> idle;
  for (std::string line; std::getline(stat, line);) {
    if (line.rfind("cpu", 0) != 0 || line.size() < 4 || line[3] < '0' || line[3] > '9') continue;
    std::istringstream fields(line);
    std::string name;
    long long user = 0, nice = 0, system = 0, idleTicks = 0;
    fields >> name >> user >> nice >> system >> idleTicks;
    idle.push_back(idleTicks);
  }
  return idle;
}

// Binds the calling thread, the threads it starts and the children it runs from here on (so: call
// it first in main) to the count processors that were idlest over the last half second, so that a benchmark
// and its floor run where the machine is quietest, and on the same processors, caches and clocks, however
// busy the rest of the machine is. Says which, or that it could not.
inline void PinToQuietProcessors(int count) {
  const std::vector<long long> before = IdleTicks();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const std::vector<long long> after = IdleTicks();
  // Only among the processors it may run on (taskset chooses them from the outside).
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) CPU_ZERO(&allowed);
  std::vector<std::pair<long long, int>> idle;
  for (std::size_t i = 0; i < before.size() && i < after.size(); ++i)
    if (CPU_ISSET(static_cast<int>(i), &allowed)) idle.push_back({after[i] - before[i], static_cast<int>(i)});
  std::sort(idle.rbegin(), idle.rend());
  cpu_set_t set;
  CPU_ZERO(&set);
  std::string names;
  for (int i = 0; i < count && i < static_cast<int>(idle.size()); ++i) {
    CPU_SET(idle[static_cast<std::size_t>(i)].second, &set);
    names += (names.empty() ? "" : ",") + std::to_string(idle[static_cast<std::size_t>(i)].second);
  }
  if (names.empty() || ::sched_setaffinity(0, sizeof set, &set) != 0) {
    std::printf("not bound to any processors: every run goes wherever the system puts it\n");
    return;
  }
  std::printf(
      "bound to processors %s, the idlest %d of the %zu it may use over half a second, with the floors\n",
      names.c_str(), count, idle.size());
}

// A figure on its own: median, 90th percentile, minimum and maximum.
inline void PrintRuns(const char* what, const Runs& runs, const char* unit = "ms") {
  std::printf("  %-48s median %8.2f  p90 %8.2f  min %8.2f  max %8.2f %s\n", what, runs.Median(), runs.P90(),
              runs.Min(), runs.Max(), unit);
}

// A figure and its ratio to the floor measured beside it, statistic by statistic.
inline void PrintRatio(const char* what, const Runs& ours, const Runs& floor, const char* unit = "ms") {
  PrintRuns(what, ours, unit);
  std::printf("  %-48s ratio: median %.2f  p90 %.2f  min %.2f\n", "", ours.Median() / floor.Median(),
              ours.P90() / floor.P90(), ours.Min() / floor.Min());
}

}  // namespace bench
