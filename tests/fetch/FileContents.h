#pragma once
// Whole-file reads and writes for the fetch tests' checks of the picture files.
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace lumastra_test {

// The file's bytes; nullopt when it cannot be opened.
inline std::optional<std::string> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void WriteFile(const std::filesystem::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

}  // namespace lumastra_test
