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
  // The session ends now. Called once, on the user-interface thread, from the event loop; it is
  // expected to end the loop.
  std::function<void()> end;
};

// Starts watching; needs the Qt application object. The signals are caught from here on, through
// a self-pipe that wakes the event loop, so nothing unsafe runs in the signal handler.
void WatchSessionEnd(SessionEndHandlers handlers);
// Stops watching; the signals get their default action back.
void StopWatchingSessionEnd();

}  // namespace platform
