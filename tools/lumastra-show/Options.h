#pragma once
// The launcher's command line.

#include <optional>
#include <string>
#include <vector>

namespace show {

struct Options {
  std::vector<std::string> paths;  // as given; "-" stands for the list on standard input
  bool listOnStdin = false;        // a "-" among them
  bool null = false;               // that list is NUL-separated
  std::string delay;               // seconds, as given (checked); empty: the program's own pace
  bool shuffle = false;
  std::string startAt;  // a file to begin with, as given
  bool resume = false;
};

struct ParsedOptions {
  std::optional<Options> options;  // nothing: exit with `exit` at once
  int exit = 0;
};

// Parses argv; --help and --version are answered here, a wrong command line is named on standard
// error (with the usage) and gives exit 2.
ParsedOptions ParseOptions(int argc, char** argv);

}  // namespace show
