#pragma once
// What the end-to-end tests need of a desktop: a virtual X screen of their own, child processes
// with an environment of their choosing, real input through xdotool and the screen's pixels.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace e2e {

using Environment = std::vector<std::pair<std::string, std::string>>;

// A file's bytes; empty when it cannot be read.
std::string ReadFile(const std::string& path);

// A safety net against a hang, not a measure of speed.
inline constexpr std::chrono::milliseconds kPatience{60'000};
// The longest one helper command (xdotool, import, xprop) may run: past it, it is killed.
inline constexpr std::chrono::milliseconds kCommandPatience{20'000};

// While one lives, every command this thread runs is killed by its end at the latest, so a wait
// that runs commands keeps its deadline even when one of them hangs. Scopes nest; the earliest
// end holds.
class DeadlineScope {
 public:
  explicit DeadlineScope(std::chrono::steady_clock::time_point end);
  ~DeadlineScope();
  DeadlineScope(const DeadlineScope&) = delete;
  DeadlineScope& operator=(const DeadlineScope&) = delete;

 private:
  std::chrono::steady_clock::time_point m_outer;
};
// When a command started now must be over: kCommandPatience from now, or the innermost scope's end
// when that comes sooner.
std::chrono::steady_clock::time_point CommandDeadline();

// Polls done() every 50 ms until it holds; false when the deadline passes first. Commands that
// done() runs end by the deadline too, so the wait returns within a few milliseconds of it.
template <class Predicate>
bool WaitFor(Predicate done, std::chrono::milliseconds deadline = kPatience) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  const DeadlineScope scope(end);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// A child process: this process's environment with the given additions. Killed and reaped with
// the object if it is still running.
class Process {
 public:
  // Standard output and error go to outputFile, or error to errorFile when one is named.
  Process(const std::vector<std::string>& argv, const Environment& extra,
          const std::string& outputFile = "/dev/null", const std::string& errorFile = "");
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t Pid() const { return m_pid; }
  bool Running();
  // The exit status once it has ended; nothing if it is still running at the deadline. A death by
  // signal reads as 128 + the signal number.
  std::optional<int> Wait(std::chrono::milliseconds deadline);
  void Signal(int signal);

 private:
  pid_t m_pid = -1;
  std::optional<int> m_status;
};

// Runs a command to its end, or kills it (and what it started) at CommandDeadline(); its standard
// output either way. A command killed so is named on standard error.
std::string RunCommand(const std::vector<std::string>& argv, const Environment& extra);

struct Rgb {
  int r = 0, g = 0, b = 0;
};

struct Screenshot {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;  // row by row, three bytes a pixel
  Rgb At(int x, int y) const;
};

// Xvfb on a display number that the server picks for itself (-displayfd), so tests can run side by
// side, and ready: it has answered as a screen of the size asked for. Ended with the object.
class VirtualScreen {
 public:
  VirtualScreen(int width, int height);
  ~VirtualScreen();
  VirtualScreen(const VirtualScreen&) = delete;
  VirtualScreen& operator=(const VirtualScreen&) = delete;

  const std::string& Display() const { return m_display; }  // ":N"
  int Width() const { return m_width; }
  int Height() const { return m_height; }
  Environment Env() const { return {{"DISPLAY", m_display}, {"QT_QPA_PLATFORM", "xcb"}}; }
  Screenshot Grab() const;
  // xdotool with the given arguments, on this screen.
  std::string XDoTool(const std::vector<std::string>& args) const;
  // Ends the server now, as a display does that goes away with the session; true once it is gone.
  bool Close();
  // What the server wrote, for a failed test to show.
  std::string ServerLog() const;

 private:
  void StartServer();
  bool Answers() const;

  std::string m_scratch;  // the server's log
  std::unique_ptr<Process> m_server;
  std::string m_display;
  int m_width;
  int m_height;
};

}  // namespace e2e
