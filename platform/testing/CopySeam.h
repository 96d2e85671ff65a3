#pragma once
// For tests only: a way to act while CopyFileA has a copy in flight. The program never sets it.

namespace platform::testing {

// Runs inside CopyFileA once its temporary holds every byte, just before it takes the target's
// name. Null (the default) for none.
void SetBeforeCopyRename(void (*hook)());

}  // namespace platform::testing
