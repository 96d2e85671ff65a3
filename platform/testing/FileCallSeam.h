#pragma once
// For benchmarks and tests only: see how long each file-system call that replaces or removes a
// picture file takes, as the worker makes it. The program never sets it.
#include <chrono>

namespace platform::testing {

enum class FileCall {
  truncate,  // emptying a file in place (a truncating open off the drive, or of an empty file)
  unlink,    // removing a name: the old file a truncating open replaces, an old target, a deletion
  create,    // making a fresh file in the place of one that held data
  rename,    // a copy's temporary taking the target's name
  link,      // a file taking a second name (the display file as the completed download)
};

// Called after each such call with what it took. Null (the default) for none.
using FileCallObserver = void (*)(FileCall call, std::chrono::steady_clock::duration took);
void SetFileCallObserver(FileCallObserver observer);

}  // namespace platform::testing
