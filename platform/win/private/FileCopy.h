#pragma once
// What the other file functions need of CopyFileA's copies: the removal of a killed run's
// temporaries of a name.

#include "platform/win/private/Drive.h"

namespace platform::files {

// A copy holds a lock on its temporary for as long as it lives; a temporary of the pattern that
// nobody holds was left by a run that was killed mid-copy. Only in a directory of the drive: a
// native directory is the user's, and others' temporaries may look the same there.
void RemoveLeftoverTemporaries(const Target& target);

}  // namespace platform::files
