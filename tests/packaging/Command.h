#pragma once
// A command run to its end, with what it wrote on each stream and how it ended.

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace packaging {

struct CommandResult {
  int status = -1;  // exit code; 128 + the signal's number when a signal ended it
  std::string out;
  std::string err;
};

// argv[0] is looked up on PATH; env entries are added to (or replace those of) this process's. A
// command still running at the deadline is killed (status -1): a safety net against a hang.
CommandResult RunCommand(const std::vector<std::string>& argv,
                         const std::vector<std::pair<std::string, std::string>>& env = {},
                         std::chrono::minutes deadline = std::chrono::minutes(10));

}  // namespace packaging
