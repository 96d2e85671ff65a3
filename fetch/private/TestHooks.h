#pragma once
// The hooks by which tests reach into fetching, as platform/private/TestHooks.h is the platform's:
// each defined beside the state it touches, never called by the program (no other folder of the
// program may include this one).

namespace fetch::hooks {

// fetch/DownloadWorker.cpp: forgets the failures counted towards the next pass wait and its
// length, as at the start of the process; for tests that run many shows in one process.
void ForgetPassWaits();

}  // namespace fetch::hooks
