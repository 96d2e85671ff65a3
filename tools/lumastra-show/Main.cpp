// lumastra-show: the slideshow on pictures of this machine. Lumastra's picture table names servers
// that do not exist; this starts the picture mirror on loopback, points lumastra's proxy at it,
// offers the desktop's player controls on the session bus, and stops the mirror again when
// lumastra ends.

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "tools/lumastra-show/Bus.h"
#include "tools/lumastra-show/Children.h"
#include "tools/lumastra-show/Messages.h"
#include "tools/lumastra-show/MirrorChannel.h"
#include "tools/lumastra-show/Options.h"
#include "tools/lumastra-show/ProgramFiles.h"
#include "tools/lumastra-show/ProxyEnvironment.h"
#include "tools/lumastra-show/ResumeState.h"
#include "tools/lumastra-show/Show.h"
#include "tools/lumastra-show/ShowList.h"

namespace {

namespace fs = std::filesystem;
using namespace show;

bool IsExecutable(const fs::path& path) {
  std::error_code ec;
  return ::access(path.c_str(), X_OK) == 0 && fs::is_regular_file(path, ec);
}

// One show a person: lumastra refuses a second. A show of this launcher is asked to come to the
// front instead; otherwise the person is told. 0 when none runs, else the exit code.
int RefuseSecondShow(const Bus* bus) {
  const std::string running = "a show is already running for this user";
  if (bus) {
    const std::vector<std::string> shows = bus->RunningShows();
    for (const std::string& name : shows) {
      if (bus->RaiseShow(name)) {
        Complain(running + "; brought it to the front");
        return 1;
      }
    }
    if (!shows.empty()) {
      Alert(bus, running);
      return 1;
    }
  }
  if (ProgramRunning()) {
    Alert(bus, running);
    return 1;
  }
  return 0;
}

// Where the last show of these paths stopped, for --resume; empty: from the first picture.
std::string ResumePoint(const ShowList& list, const ResumeState& state) {
  const std::string last = state.Last();
  if (last.empty()) {
    Say("no earlier show of these paths to resume; starting from the first picture");
    return {};
  }
  if (!list.pictures.count(last)) {
    Say("the picture last shown, " + last + ", is gone; starting from the first picture");
    return {};
  }
  return last;
}

}  // namespace

int main(int argc, char** argv) {
  const ParsedOptions parsed = ParseOptions(argc, argv);
  if (!parsed.options) return parsed.exit;
  const Options& options = *parsed.options;

  KeepStandardDescriptors();
  // A reader of our output that goes away (`lumastra-show | head -1`) must not end the show.
  ::signal(SIGPIPE, SIG_IGN);
  const int signals = WatchSignals();
  if (signals < 0) {
    Complain(std::string("cannot watch for signals: ") + std::strerror(errno));
    return 1;
  }

  std::error_code ec;
  const fs::path bin = fs::read_symlink("/proc/self/exe", ec).parent_path();
  const fs::path program = bin / "lumastra";
  const fs::path mirrorPath = (bin / LUMASTRA_SHOW_MIRROR_FROM_BIN).lexically_normal();
  for (const fs::path& p : {program, mirrorPath}) {
    if (ec || !IsExecutable(p)) {
      Complain("cannot find " + p.string());
      return 1;
    }
  }

  std::string noBus;
  const std::unique_ptr<Bus> bus = Bus::Connect(noBus);
  if (const int refused = RefuseSecondShow(bus.get())) return refused;
  // The player's name from now on, so that a second start finds this show at once.
  bool player = false;
  if (bus) {
    std::string why;
    player = !bus->ClaimName(why).empty();
    if (!player) Complain("the desktop's player controls are off: " + why);
  }
  int stop = 0;
  const ShowList list = MakeShowList(options, signals, stop);
  if (stop) return 128 + stop;
  if (list.exit) {
    Alert(bus.get(), list.error);
    return list.exit;
  }
  for (const std::string& line : list.summaries) Say(line);

  std::vector<std::string> roots;
  for (const ShowRoot& root : list.roots) roots.push_back(root.path);
  const ResumeState state(roots);
  const std::string startAfter = options.resume ? ResumePoint(list, state) : std::string();

  const std::string secret = Secret();
  if (secret.empty()) {
    Complain("cannot make a secret for the picture mirror");
    return 1;
  }
  Mirror mirror;
  std::string error;
  if (!mirror.Start(mirrorPath, list, options, startAfter, MirrorEnvironment(secret), signals, stop, error)) {
    if (stop) return 128 + stop;
    Alert(bus.get(), error);
    return 1;
  }
  Say("picture mirror on 127.0.0.1:" + std::to_string(mirror.Port()));
  if (!bus) Say("no session bus: the desktop's player controls are off");
  if ((stop = StopSignal(signals)) != 0) {
    mirror.Stop();
    return 128 + stop;
  }

  const pid_t show = Spawn(program, {program}, ProgramEnvironment(secret, mirror.Port()), -1, -1, -1);
  if (show < 0) {
    Alert(bus.get(), std::string("cannot start lumastra: ") + std::strerror(errno));
    mirror.Stop();
    return 1;
  }
  return RunShow(show, mirror, signals, bus.get(), player, list, state);
}
