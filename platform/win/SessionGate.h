#pragma once
// The end of the session as the program's other threads see it. Work on another thread that
// leaves something on disk (a file made or written, a copy given its name) runs through
// WhileSessionLasts. BeginSessionEnd waits for such work under way and keeps any more from
// starting, so whatever the end then cleans up stays clean: a download that completes at the very
// moment of exit makes no file after the deletions. The platform begins the end before it runs
// the application's ExitInstance, on every road to it (the program's own exit, the end of the
// desktop session or a signal, the loss of the display, a start-up that fails).

#include <functional>

namespace platform {

// From now on until the process ends (or a new run opens it again), no work runs any more.
// Returns once work under way has finished. Must not be called from inside WhileSessionLasts.
void BeginSessionEnd();
bool SessionEndHasBegun();

// Runs work unless the end has begun, holding the end back meanwhile; false, without running it,
// once it has. What work throws passes on.
bool WhileSessionLasts(const std::function<void()>& work);

// The session open again, for a new run in the same process (tests); RunApplication's start.
void OpenSession();

}  // namespace platform
