#pragma once
// Percent-encoding of the bytes that would break a line-based record: the mirror's events encode
// their paths so, and the launcher's state file does the same.

#include <string>

namespace show {

// %, and every byte below 0x20 (TAB, LF, CR among them), as %XX.
std::string PercentEncodeControls(const std::string& bytes);
// The bytes a percent-encoded field stands for (a % not followed by two hex digits stays as it is).
std::string PercentDecode(const std::string& field);

}  // namespace show
