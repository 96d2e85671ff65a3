#pragma once
// The file-system calls that replace or remove a picture file, timed for whoever watches them
// (benchmarks, through the hook of platform/private/TestHooks.h). Nobody does in the program.

#include <cerrno>
#include <chrono>

#include "platform/private/TestHooks.h"

namespace platform::files {

using hooks::FileCall;

hooks::FileCallObserver FileCallWatcher();

// Runs one such call, and tells the watcher, if any, how long it took (errno kept).
template <class Call>
int Timed(FileCall what, Call call) {
  const hooks::FileCallObserver observer = FileCallWatcher();
  if (!observer) return call();
  const auto start = std::chrono::steady_clock::now();
  const int result = call();
  const int saved = errno;
  observer(what, std::chrono::steady_clock::now() - start);
  errno = saved;
  return result;
}

}  // namespace platform::files
