#include "platform/win/Threads.h"

#include <thread>

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, std::size_t, LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD,
                    LPDWORD threadId) {
  if (!start) return nullptr;
  try {
    std::thread thread(start, parameter);
    if (threadId) *threadId = 0;
    thread.detach();
  } catch (...) {
    // No thread (std::system_error) or no memory for its start (std::bad_alloc): either way none
    // runs, and the caller, as a Win32 caller does, learns it from the result alone.
    return nullptr;
  }
  // Detached threads have no handle to give out; any non-null value says "started".
  return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(1));
}

BOOL CloseHandle(HANDLE handle) { return handle ? TRUE : FALSE; }
