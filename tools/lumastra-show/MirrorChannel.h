#pragma once
// The picture mirror as the launcher runs it: started with --control, steered by one command a
// line on its standard input (pause, play, next, previous), telling what happens by one event a
// line on its standard output, fields separated by a TAB, each percent-encoded for %, TAB, CR, LF
// and the other bytes below 0x20. Its standard input is ours: should we die without a word, it
// ends when the pipe closes.

#include <sys/types.h>

#include <string>
#include <vector>

#include "tools/lumastra-show/Options.h"
#include "tools/lumastra-show/ShowList.h"

namespace show {

struct MirrorEvent {
  enum class Kind { Showing, Failed, Kinds, Nothing, Unknown };
  Kind kind = Kind::Unknown;
  // showing: the path; failed: the path, the reason; kinds: "KIND=COUNT" each; nothing: the paths.
  std::vector<std::string> fields;
};

// One event line, without its line end.
MirrorEvent ParseEvent(const std::string& line);

// Splits a byte stream into lines; a line longer than any event can be is dropped whole.
class LineReader {
 public:
  void Add(const char* bytes, std::size_t size);
  // The next whole line, without its LF; false when none is complete yet.
  bool Next(std::string& line);

 private:
  std::string m_pending;
  std::size_t m_scanned = 0;
  bool m_dropping = false;
};

class Mirror {
 public:
  Mirror() = default;
  ~Mirror();
  Mirror(const Mirror&) = delete;
  Mirror& operator=(const Mirror&) = delete;

  // Starts the mirror at path on list's roots and reads its first line, which names its port, within
  // a deadline; false (error says why, or stopSignal names the signal that came) when it does not
  // start. It is stopped again then.
  bool Start(const std::string& path, const ShowList& list, const Options& options,
             const std::string& startAfter, const std::vector<std::string>& env, int signals, int& stopSignal,
             std::string& error);

  pid_t Pid() const { return m_pid; }
  int Port() const { return m_port; }
  int EventFd() const { return m_events; }  // non-blocking; readable when events came
  // Reads what came; false at its end (the mirror is gone or closed its output).
  bool ReadEvents(std::vector<MirrorEvent>& events);
  // One command; dropped when the mirror does not read them.
  void Send(const std::string& command);
  // Closes its standard input and ends it (SIGTERM, SIGKILL after a grace); its status.
  int Stop();
  // After it ended by itself: reaped.
  void Forget();

 private:
  pid_t m_pid = -1;
  int m_port = -1;
  int m_control = -1;
  int m_events = -1;
  LineReader m_lines;
};

}  // namespace show
