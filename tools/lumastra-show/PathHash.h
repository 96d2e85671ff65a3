#pragma once
// A short name for a path or a list of paths that stays the same across runs and builds (the
// player's track ids, the resume state's file names): FNV-1a, 64 bits, as 16 hex digits.

#include <cstdint>
#include <cstdio>
#include <string>

namespace show {

inline std::string PathHash(const std::string& bytes) {
  std::uint64_t h = 14695981039346656037ull;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 1099511628211ull;
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
  return text;
}

}  // namespace show
