#pragma once
// Scratch folders of a test's own, made under the run's temporary root: $TMPDIR when it is set
// (scripts/test points it at a folder of the run that it removes afterwards, so that even a test
// killed at its time-out leaves nothing behind), /tmp otherwise.

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace lumastra_test {

// A new folder, private to the user (mkdtemp's 0700), named after stem; throws when none can be made.
inline std::string MakeScratchFolder(const std::string& stem) {
  std::string pattern = (std::filesystem::temp_directory_path() / (stem + "-XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a scratch folder " + pattern);
  return pattern;
}

}  // namespace lumastra_test
