#pragma once
// The end of the desktop session, turned into what the program expects of a system shutdown.
// The session manager asking whether the program may end (Qt's commit-data request) becomes the
// query; the end itself is the session manager's quit (Qt's quit request), or SIGTERM, SIGHUP or
// SIGINT (the way a session, a service manager or a terminal ends a process on this platform). A
// quit of the loop that the program did not ask for is noticed by CWinApp::Run, which takes the
// same road.

#include <functional>

namespace platform {

struct SessionEndHandlers {
  // May the session end? Only the session manager's request can be refused; a signal cannot.
  std::function<bool()> query;
  // The session ends now. Called once, on the user-interface thread, from whichever event loop
  // runs (a modal one included).
  std::function<void()> end;
};

// Catches the signals from now on for the rest of the process, before any Qt object exists: the
// handler only writes a byte into a pipe, and the first watcher (below) finds it there, so a
// signal that arrives before anyone watches is acted on as soon as someone does.
void CatchSessionEndSignals();

// Starts watching with these handlers; needs the Qt application object. Watchers nest: the newest
// is the one told, and stopping it gives the session back to the one before.
void WatchSessionEnd(SessionEndHandlers handlers);
// The session ends as it does on a signal, from the event loop's next turn: what the program does
// when its display or its main window is taken away from it.
void EndSessionAsSignalled();
// Stops the newest watcher. With none left, the signals get their default action back unless
// CatchSessionEndSignals made them the process's for good (then one that comes is kept for the
// next watcher).
void StopWatchingSessionEnd();

}  // namespace platform
