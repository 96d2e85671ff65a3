#pragma once
#include "platform/win/Types.h"

struct SECURITY_ATTRIBUTES;
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;
using LPTHREAD_START_ROUTINE = DWORD (*)(LPVOID);
using LPDWORD = DWORD*;

// Starts a detached operating-system thread running start(parameter). Nothing can wait for it: the
// result only says whether it started (non-null) or not (null). Stack size and flags are accepted
// for the caller's sake; the thread always runs at once with the default stack.
HANDLE CreateThread(LPSECURITY_ATTRIBUTES security, std::size_t stackSize, LPTHREAD_START_ROUTINE start,
                    LPVOID parameter, DWORD creationFlags, LPDWORD threadId);
BOOL CloseHandle(HANDLE handle);
