#include "tests/packaging/Command.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "tests/e2e/Desktop.h"
#include "tests/support/Scratch.h"

namespace packaging {

CommandResult RunCommand(const std::vector<std::string>& argv,
                         const std::vector<std::pair<std::string, std::string>>& env,
                         std::chrono::minutes deadline) {
  // Each stream into a file of its own: no pipe to fill up while we wait.
  const std::string dir = lumastra_test::MakeScratchFolder("lumastra-command"), outPath = dir + "/out",
                    errPath = dir + "/err";
  CommandResult result;
  {
    e2e::Process process(argv, env, outPath, errPath);
    result.status = process.Wait(deadline).value_or(-1);
  }
  result.out = e2e::ReadFile(outPath);
  result.err = e2e::ReadFile(errPath);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return result;
}

}  // namespace packaging
