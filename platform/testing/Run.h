#pragma once
// For tests only: what a test that drives InitInstance and Run itself needs of a run.

namespace platform {

// Forgets the quit message of an earlier run: RunApplication starts with it, and so does a test
// that drives InitInstance and Run itself.
void BeginRun();
// The program's first quit was its own (File > Exit and the like), not the desktop's.
bool QuitWasRequested();

}  // namespace platform
