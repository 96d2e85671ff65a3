#pragma once
// What answers each request of a person's show: the picture on the screen again, one from the
// history, or the next of the pass. The program asks for a picture at its own pace and shows what it
// gets at once, so the mirror steers the show by its choice of answer alone:
//
// - pause: the picture on the screen answers every request (from memory) until play;
// - delay: the picture on the screen answers until it has been served that long;
// - next: the next request gets the next picture, whatever pause or delay say;
// - previous: the next request gets the picture shown before the current one (a history of 100
//   pictures; the encoded answer on the screen is kept, and those nearest it while they all fit in
//   kHistoryBytes; the others are prepared again when they are asked for).
//
// The commands come one a line on standard input (ParseCommand); what the show does comes out as
// events (ShowEvents). Not thread-safe: PictureSource holds its lock around every call.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tools/picture-mirror/PictureWalk.h"
#include "tools/picture-mirror/ShowProtocol.h"

namespace mirror {

using Clock = std::chrono::steady_clock;

struct ShowOptions {
  double delaySeconds = 0;  // 0: every request may get the next picture
  bool shuffle = false;     // a random order each pass, every picture once
  std::string startAt;      // begin with this file (its full path), or after it:
  std::string startAfter;
};

// Where the show's events go. With control, one event a line on standard output, tab-separated,
// paths percent-encoded (EncodeField); without, the human-readable lines on standard error, and a
// show with nothing to show ends (the callback given).
class ShowEvents {
 public:
  ShowEvents() = default;  // no control: lines on standard error; nothing to show is only said
  ShowEvents(bool control, std::function<void()> nothingToShow)
      : m_control(control), m_nothingToShow(std::move(nothingToShow)) {}

  // Events wait until the mirror has said where it listens; this lets them out.
  void Open();

  void Showing(const std::string& path);
  void Failed(const std::string& path, const std::string& why);
  void Kinds(const std::vector<std::size_t>& counts);  // by PictureKind
  void Nothing(const std::vector<std::string>& paths);

 private:
  void Event(const std::string& line);
  bool m_control = false;
  std::function<void()> m_nothingToShow;
  std::mutex m_mutex;
  bool m_open = false;
  std::vector<std::string> m_waiting;
};

enum class Command { Pause, Play, Next, Previous, Delay };
struct ParsedCommand {
  Command command;
  double seconds = 0;  // for Delay
};
// One line of standard input; nothing for a line that is no command (ignored).
std::optional<ParsedCommand> ParseCommand(const std::string& line);

// A picture that has been served.
struct Shown {
  std::string path;  // as events name it
  PictureEntry entry;
  std::shared_ptr<const std::string> jpeg;  // nullptr: dropped from memory, to be prepared again
};

class ShowControl {
 public:
  // What the history's answers take together once trimmed after a picture is served (the current
  // one counted, and kept whatever its size): a few small pictures beside the one on the screen;
  // beside a camera's JPEG, none. Older ones are prepared again when asked for, which a request's
  // second of patience covers (a camera's JPEG served as it is: 0.07 s, an 8 MP PNG 0.13 s, a 24 MP
  // JPEG turned 0.5 s). The history was most of what the mirror held: on a show of 24 MP JPEGs and
  // 8 MP PNGs its median went 93 -> 64 MiB from 64 MiB to 24, and 34 -> 18 MiB from 24 to 8 (the
  // converter in a process of its own by then).
  static constexpr std::uint64_t kHistoryBytes = std::uint64_t{8} << 20;

  explicit ShowControl(double delaySeconds) : m_delay(delaySeconds) {}

  void Apply(const ParsedCommand& command);

  enum class Answer { Current, Back, Forward, Onward };  // Onward: the next picture of the pass
  Answer Decide(Clock::time_point now) const;
  // The history's picture that Back or Forward would serve.
  Shown* Target(Answer answer);
  // A picture of the pass becomes the current one; Back and Forward move in the history.
  void Show(Shown picture, Clock::time_point now);
  void Step(Answer answer, Clock::time_point now);
  // The history's picture for this entry could not be prepared again: it leaves the history.
  void Forget(const Shown* picture);

  const Shown* Current() const { return m_history.empty() ? nullptr : &m_history[Index()]; }
  // The bytes of the answers the history holds besides the current one, and the answers dropped
  // down to kHistoryBytes (as after each picture served: one prepared again may be over it).
  std::uint64_t HeldBytes() const;
  void TrimMemory();
  // The path of the picture now on the screen, once: when the next request arrives, the one served
  // before it is on the screen.
  std::optional<std::string> TakeShowing();

 private:
  std::size_t Index() const { return m_history.size() - 1 - m_back; }
  void Served(Clock::time_point now);

  double m_delay;
  bool m_paused = false, m_next = false, m_previous = false;
  std::deque<Shown> m_history;  // oldest first
  std::size_t m_back = 0;       // how far the current picture is behind the newest
  Clock::time_point m_servedAt{};
  std::string m_reported;  // the path last reported as showing
};

}  // namespace mirror
