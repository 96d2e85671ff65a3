#include "tools/lumastra-show/Show.h"

#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/lumastra-show/Children.h"
#include "tools/lumastra-show/Messages.h"
#include "tools/lumastra-show/Mpris.h"
#include "tools/lumastra-show/ProgramFiles.h"
#include "tools/lumastra-show/Raise.h"

namespace show {
namespace {

// How long lumastra may take over its end of session before it is made to end.
constexpr auto kStopDeadline = std::chrono::seconds(10);

// What a desktop's own picture reader shows of a file (for the player's art): the formats that
// GdkPixbuf and Qt read as installed.
bool DesktopReadable(const ShowList& list, const std::string& path) {
  const auto it = list.pictures.find(path);
  if (it == list.pictures.end()) return false;
  using mirror::PictureKind;
  const PictureKind k = it->second;
  return k == PictureKind::Jpeg || k == PictureKind::Png || k == PictureKind::Gif || k == PictureKind::Bmp ||
         k == PictureKind::Tiff;
}

// "kinds" as a person reads it: "13 pictures can show (10 JPEG, 3 PNG)".
std::string KindsLine(const std::vector<std::string>& fields) {
  long total = 0;
  std::string parts;
  for (const std::string& field : fields) {
    const std::size_t equals = field.find('=');
    if (equals == std::string::npos) continue;
    const long count = std::atol(field.c_str() + equals + 1);
    if (count <= 0) continue;
    total += count;
    parts += (parts.empty() ? "" : ", ") + std::to_string(count) + " " + field.substr(0, equals);
  }
  return std::to_string(total) + (total == 1 ? " picture" : " pictures") + " can show" +
         (parts.empty() ? std::string() : " (" + parts + ")");
}

class Run {
 public:
  Run(pid_t program, Mirror& mirror, int signals, Bus* bus, const ShowList& list, const ResumeState& state)
      : m_program(program), m_mirror(mirror), m_signals(signals), m_bus(bus), m_list(list), m_state(state) {}

  int Loop(bool player);

 private:
  void Stop(int signal) {
    ::kill(m_program, signal);
    if (!m_stopping) m_killAt = Clock::now() + kStopDeadline;
    m_stopping = true;
  }
  void Handle(const MirrorEvent& event);
  void ReadEvents() {
    std::vector<MirrorEvent> events;
    m_eventsOpen = m_mirror.ReadEvents(events);
    for (const MirrorEvent& event : events) Handle(event);
  }
  int PollTimeout() const;

  pid_t m_program;
  Mirror& m_mirror;
  int m_signals;
  Bus* m_bus;
  const ShowList& m_list;
  const ResumeState& m_state;
  std::unique_ptr<Mpris> m_player;
  bool m_stopping = false, m_killed = false, m_mirrorLost = false, m_nothing = false, m_eventsOpen = true;
  Clock::time_point m_killAt{};
};

void Run::Handle(const MirrorEvent& event) {
  using Kind = MirrorEvent::Kind;
  switch (event.kind) {
    case Kind::Showing:
      if (m_player) m_player->Showing(event.fields[0], DesktopReadable(m_list, event.fields[0]));
      m_state.Record(event.fields[0]);
      break;
    case Kind::Failed:
      // What the walk left out, the summary has accounted for already; what it counted as a
      // picture, or what joined the folder since, is named here.
      if (!m_list.leftOut.count(event.fields[0]))
        Complain("cannot show " + event.fields[0] + ": " + event.fields[1]);
      break;
    case Kind::Kinds:
      Say(KindsLine(event.fields));
      break;
    case Kind::Nothing: {
      std::string names;
      for (const std::string& path : event.fields) names += (names.empty() ? "" : ", ") + path;
      Alert(m_bus, "nothing to show: no file can be shown: " + names);
      m_nothing = true;
      Stop(SIGTERM);
      break;
    }
    case Kind::Unknown:
      break;
  }
}

int Run::PollTimeout() const {
  int timeout = m_bus ? m_bus->TimeoutMs() : -1;
  if (m_stopping && !m_killed) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_killAt - Clock::now()).count();
    const int wait = static_cast<int>(std::max<long long>(left, 0));
    timeout = timeout < 0 ? wait : std::min(timeout, wait);
  }
  return timeout;
}

int Run::Loop(bool player) {
  if (m_bus && player)
    m_player = std::make_unique<Mpris>(
        *m_bus, PlayerControls{[this](const std::string& c) { m_mirror.Send(c); }, [this] { Stop(SIGTERM); },
                               [this] { return RaiseWindowOf(m_program); }});
  int status = 1;
  for (;;) {
    if (const auto done = Reap(m_program, false)) {
      status = *done;
      break;
    }
    if (!m_mirrorLost && Reap(m_mirror.Pid(), false)) {
      // Without its mirror the show has nothing to show. What it said last is still heard.
      m_mirrorLost = true;
      if (m_eventsOpen) ReadEvents();
      m_mirror.Forget();
      m_eventsOpen = false;
      Alert(m_bus, "the picture mirror ended; ending the show");
      Stop(SIGTERM);
    }
    if (m_stopping && !m_killed && Clock::now() >= m_killAt) {
      ::kill(m_program, SIGKILL);
      m_killed = true;
    }
    std::vector<pollfd> p{{m_signals, POLLIN, 0}};
    if (m_eventsOpen) p.push_back({m_mirror.EventFd(), POLLIN, 0});
    if (m_bus) p.push_back({m_bus->Fd(), m_bus->Events(), 0});
    ::poll(p.data(), p.size(), PollTimeout());
    // lumastra takes each stop signal as the end of the session and deletes its picture files.
    for (int stop; (stop = StopSignal(m_signals)) != 0;) Stop(stop);
    if (m_eventsOpen && (p[1].revents & (POLLIN | POLLHUP | POLLERR))) ReadEvents();
    if (m_bus && !m_bus->Process()) {
      m_player.reset();
      m_bus = nullptr;
    }
  }
  m_player.reset();
  // A killed lumastra could not delete its picture files; nobody else will.
  if (m_killed || status == 128 + SIGKILL) RemovePictureFiles();
  if (!m_mirrorLost) m_mirror.Stop();
  if (m_nothing) return 2;
  return m_mirrorLost && status == 0 ? 1 : status;
}

}  // namespace

int RunShow(pid_t program, Mirror& mirror, int signals, Bus* bus, bool player, const ShowList& list,
            const ResumeState& state) {
  return Run(program, mirror, signals, bus, list, state).Loop(player);
}

}  // namespace show
