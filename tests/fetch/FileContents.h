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

// A whole JPEG stream as far as its ends show: start-of-image first, end-of-image last.
inline bool LooksLikeJpeg(const std::optional<std::string>& body) {
  return body && body->size() > 4 && body->compare(0, 2, "\xFF\xD8") == 0 &&
         body->compare(body->size() - 2, 2, "\xFF\xD9") == 0;
}

inline void WriteFile(const std::filesystem::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

}  // namespace lumastra_test
