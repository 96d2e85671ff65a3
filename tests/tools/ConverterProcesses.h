#pragma once
// The mirror's converters as the tests watch them from outside: the mirror's children, whether one
// is gone (reaped: a zombie keeps its entry in /proc), its processor time, and the peak of the
// memory of the mirror and its converters together, sampled while a test runs.

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/BoundedThread.h"
#include "tests/support/ProcessStatus.h"

namespace converter_processes {

// The fields of /proc/PID/stat after the command's name (the third field first); empty when gone.
inline std::vector<std::string> StatFields(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<std::string> fields;
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return fields;
  std::istringstream rest(stat.substr(close + 1));
  for (std::string field; rest >> field;) fields.push_back(field);
  return fields;
}

inline std::vector<pid_t> Children(pid_t parent) {
  std::vector<pid_t> children;
  DIR* proc = ::opendir("/proc");
  if (!proc) return children;
  while (const dirent* entry = ::readdir(proc)) {
    const std::string name = entry->d_name;
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const auto fields = StatFields(std::stoi(name));
    if (fields.size() > 1 && fields[1] == std::to_string(parent)) children.push_back(std::stoi(name));
  }
  ::closedir(proc);
  return children;
}

inline bool IsConverter(pid_t pid) {
  std::error_code ec;
  return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec).filename() ==
         "picture-converter";
}

// The mirror's first converter within the deadline, or 0.
inline pid_t FirstConverter(pid_t mirror, std::chrono::seconds deadline = std::chrono::seconds(10)) {
  for (const auto end = std::chrono::steady_clock::now() + deadline; std::chrono::steady_clock::now() < end;
       std::this_thread::sleep_for(std::chrono::milliseconds(5)))
    for (const pid_t child : Children(mirror))
      if (IsConverter(child)) return child;
  return 0;
}

inline bool Gone(pid_t pid) { return !std::filesystem::exists("/proc/" + std::to_string(pid)); }

// Its user and system time in seconds; 0 when gone.
inline double CpuSeconds(pid_t pid) {
  const auto fields = StatFields(pid);
  if (fields.size() < 13) return 0;
  return static_cast<double>(std::stoll(fields[11]) + std::stoll(fields[12])) /
         static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// What it holds now; 0 when gone.
inline long ResidentKiB(pid_t pid) { return std::max(lumastra_test::StatusKiB(pid, "VmRSS:"), 0L); }

// The highest sum of the resident memory of the mirror and its children, sampled every 10 ms
// from construction until PeakKiB().
class TreePeak {
 public:
  explicit TreePeak(pid_t mirror)
      : m_sampler([this, mirror] {
          while (!m_done) {
            long sum = ResidentKiB(mirror);
            for (const pid_t child : Children(mirror)) sum += ResidentKiB(child);
            m_peak = std::max(m_peak.load(), sum);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
          }
        }) {}
  ~TreePeak() { m_done = true; }
  TreePeak(const TreePeak&) = delete;
  TreePeak& operator=(const TreePeak&) = delete;
  long PeakKiB() {
    m_done = true;
    m_sampler.Join(std::chrono::seconds(10), "the memory sampler");
    return m_peak;
  }

 private:
  std::atomic<bool> m_done{false};
  std::atomic<long> m_peak{0};
  lumastra_test::BoundedThread m_sampler;
};

}  // namespace converter_processes
