/*
 * Turns command lines into flags, and lets those flags, the clock and the pictures already served
 * choose the answer to each request; what happens is printed as lines under a mutex. Apply only
 * records a wish and Decide reads it without changing anything. Target then gives the history
 * entry concerned, and Show or Step moves the position and, through Served, restarts the delay,
 * clears the wish and trims memory. The position is a distance from the newest entry, so dropping
 * the oldest leaves it right.
 */
#include "tools/picture-mirror/ShowControl.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace mirror {
namespace {

constexpr std::size_t kHistory = 100;

}  // namespace

void ShowEvents::Event(const std::string& line) {
  std::lock_guard lock(m_mutex);
  // Queued under the mutex Open also takes, so a line is either in the queue Open prints or
  // written after it, and the order holds.
  if (!m_open) return m_waiting.push_back(line);
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

void ShowEvents::Open() {
  std::lock_guard lock(m_mutex);
  m_open = true;
  for (const std::string& line : m_waiting) std::fputs((line + "\n").c_str(), stdout);
  m_waiting.clear();
  std::fflush(stdout);
}

void ShowEvents::Showing(const std::string& path) {
  if (m_control) Event("showing\t" + EncodeField(path));
}

void ShowEvents::Failed(const std::string& path, const std::string& why) {
  if (m_control) return Event("failed\t" + EncodeField(path) + "\t" + EncodeField(why));
  // Taken only after the control branch has returned: Event locks the same non-recursive mutex.
  std::lock_guard lock(m_mutex);
  std::fprintf(stderr, "picture-mirror: skipped %s: %s\n", path.c_str(), why.c_str());
  std::fflush(stderr);
}

void ShowEvents::Kinds(const std::vector<std::size_t>& counts) {
  if (!m_control) return;
  std::string line = "kinds";
  // The position in counts is the PictureKind value; kinds with a zero count are left out.
  for (std::size_t k = 0; k < counts.size(); ++k)
    if (counts[k])
      line += std::string("\t") + KindName(static_cast<PictureKind>(k)) + "=" + std::to_string(counts[k]);
  Event(line);
}

void ShowEvents::Nothing(const std::vector<std::string>& paths) {
  std::string line = m_control ? "nothing" : "picture-mirror: nothing to show: every picture failed:";
  for (std::size_t i = 0; i < paths.size(); ++i)
    line += m_control ? "\t" + EncodeField(paths[i]) : (i ? ", " : " ") + paths[i];
  if (m_control) {
    Event(line);
  } else {
    std::lock_guard lock(m_mutex);
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
  }
  // Called once the lock above is released, so the callback may itself report events.
  if (!m_control && m_nothingToShow) m_nothingToShow();
}

std::optional<ParsedCommand> ParseCommand(const std::string& line) {
  std::string text = line;
  while (!text.empty() && (text.back() == '\r' || text.back() == ' ')) text.pop_back();
  if (text == "pause") return ParsedCommand{Command::Pause};
  if (text == "play") return ParsedCommand{Command::Play};
  if (text == "next") return ParsedCommand{Command::Next};
  if (text == "previous") return ParsedCommand{Command::Previous};
  ParsedCommand delay{Command::Delay};
  // Trailing blanks are already gone, so a bare "delay " no longer matches the prefix and is no
  // command.
  if (text.rfind("delay ", 0) == 0 && ParseDelay(text.substr(6), &delay.seconds)) return delay;
  return std::nullopt;
}

void ShowControl::Apply(const ParsedCommand& command) {
  switch (command.command) {
    case Command::Pause:
      m_paused = true;
      break;
    case Command::Play:
      m_paused = false;
      break;
    case Command::Next:
      m_next = true;
      m_previous = false;
      break;
    case Command::Previous:
      m_previous = true;
      m_next = false;
      break;
    case Command::Delay:
      m_delay = command.seconds;
      break;
  }
}

ShowControl::Answer ShowControl::Decide(Clock::time_point now) const {
  // Index() would wrap below zero on an empty history, so this comes first.
  if (m_history.empty()) return Answer::Onward;
  // At the oldest picture, previous falls through to the checks below.
  if (m_previous && Index() > 0) return Answer::Back;
  const Answer onward = m_back > 0 ? Answer::Forward : Answer::Onward;
  if (m_next) return onward;
  if (m_paused) return Answer::Current;
  // With a delay of 5, a picture served at 10 s still answers at 14 s and gives way at 15 s.
  if (now - m_servedAt < std::chrono::duration<double>(m_delay)) return Answer::Current;
  return onward;
}

Shown* ShowControl::Target(Answer answer) {
  if (answer == Answer::Back && Index() > 0) return &m_history[Index() - 1];
  if (answer == Answer::Forward && m_back > 0) return &m_history[Index() + 1];
  return nullptr;
}

void ShowControl::Served(Clock::time_point now) {
  m_servedAt = now;
  m_next = m_previous = false;
  TrimMemory();
}

void ShowControl::Show(Shown picture, Clock::time_point now) {
  m_history.push_back(std::move(picture));
  m_back = 0;
  while (m_history.size() > kHistory) m_history.pop_front();
  Served(now);
}

void ShowControl::Step(Answer answer, Clock::time_point now) {
  if (answer == Answer::Back && Index() > 0) ++m_back;
  if (answer == Answer::Forward && m_back > 0) --m_back;
  Served(now);
}

void ShowControl::Forget(const Shown* picture) {
  for (auto it = m_history.begin(); it != m_history.end(); ++it) {
    if (&*it != picture || &*it == Current()) continue;
    // Erasing a newer entry shortens the distance to the newest: of 5 entries with m_back 2,
    // losing index 3 leaves 4 with m_back 1, still index 2.
    if (static_cast<std::size_t>(it - m_history.begin()) > Index()) --m_back;
    m_history.erase(it);
    return;
  }
}

std::uint64_t ShowControl::HeldBytes() const {
  std::uint64_t bytes = 0;
  for (std::size_t i = 0; i < m_history.size(); ++i)
    if (i != Index() && m_history[i].jpeg) bytes += m_history[i].jpeg->size();
  return bytes;
}

std::optional<std::string> ShowControl::TakeShowing() {
  const Shown* current = Current();
  if (!current || current->path == m_reported) return std::nullopt;
  m_reported = current->path;
  return m_reported;
}

void ShowControl::TrimMemory() {
  // The current answer stays; the others nearest first while all of them fit (a neighbour too:
  // beside a picture of hundreds of MiB on the screen, the one before it is prepared again).
  std::size_t bytes = 0;
  const std::size_t here = Index();
  auto keep = [&](std::size_t i, std::size_t distance) {
    if (i >= m_history.size() || !m_history[i].jpeg) return;
    // A picture that does not fit is dropped, yet a smaller one farther off may stay: beside a
    // current 3 MiB, 6 goes and 4 is kept.
    if (distance > 0 && bytes + m_history[i].jpeg->size() > kHistoryBytes) {
      m_history[i].jpeg.reset();
    } else {
      bytes += m_history[i].jpeg->size();
    }
  };
  keep(here, 0);
  for (std::size_t distance = 1; distance < m_history.size(); ++distance) {
    keep(here + distance, distance);
    // The guard keeps the unsigned subtraction from wrapping.
    if (distance <= here) keep(here - distance, distance);
  }
}

}  // namespace mirror
