#pragma once
// Suspends the calling thread. Only a worker thread of its own should sleep: nothing wakes it
// early, and an exit does not wait for it.

#include "platform/win/Types.h"

void Sleep(DWORD dwMilliseconds);
