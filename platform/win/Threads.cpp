#include "platform/win/Threads.h"

#include <system_error>
#include <thread>

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, std::size_t, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD, LPDWORD threadId) {
  if (!start) return nullptr;
  try {
    std::thread thread(start, parameter);
    if (threadId) *threadId = 0;
    thread.detach();
  } catch (const std::system_error&) {
    return nullptr;
  }
  // Detached threads have no handle to give out; any non-null value says "started".
  return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(1));
}

BOOL CloseHandle(HANDLE handle) { return handle ? TRUE : FALSE; }
