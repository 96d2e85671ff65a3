#pragma once
// The mirror's events percent-encode their fields for the bytes that would break a line
// (mirror::EncodeField: %, and every byte below 0x20); the launcher's state file does the same.
// This is the way back.

#include <string>

namespace show {

// The bytes a percent-encoded field stands for (a % not followed by two hex digits stays as it is).
std::string PercentDecode(const std::string& field);

}  // namespace show
