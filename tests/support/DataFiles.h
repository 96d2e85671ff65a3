#pragma once
// The fixture pictures in tests/support/pictures, each named after the fault it shows.
#include <cctype>
#include <string>

namespace lumastra_test {

inline std::string Data(const char* name) { return std::string(LUMASTRA_TEST_PICTURES) + "/" + name; }

// A test-case name for a fixture file: "cut-off.jpg" becomes "cut_off".
inline std::string FixtureName(const std::string& file) {
  std::string name = file.substr(0, file.rfind('.'));
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

}  // namespace lumastra_test
