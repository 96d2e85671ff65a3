#pragma once
// The program's resource tables. The platform knows the program's resources only through what the
// program registers here at start-up; lookups go by id.

#include "platform/win/Types.h"

#include <span>

struct StringResource {
  UINT id;
  const char* text;
};

namespace platform {
void RegisterStringTable(std::span<const StringResource> strings);
// Null when the program registered no string of that id.
const char* FindStringResource(UINT id);
}  // namespace platform
