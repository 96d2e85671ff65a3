#pragma once
// The show as a media player on the session bus (MPRIS 2: /org/mpris/MediaPlayer2 with the
// org.mpris.MediaPlayer2 and org.mpris.MediaPlayer2.Player interfaces), so that the desktop's media
// keys, its sound menu, KDE Connect and playerctl steer it. Every control becomes a command to the
// mirror, which chooses the picture that answers the program's next request; the program's window
// and its keys stay as they are.

#include <functional>
#include <string>

#include "tools/lumastra-show/Bus.h"

struct sd_bus_slot;

namespace show {

struct PlayerControls {
  std::function<void(const std::string&)> command;  // pause, play, next, previous: to the mirror
  std::function<void()> quit;                       // ends the show as SIGTERM does
  std::function<bool()> raise;                      // the window to the front; false: could not
};

class Mpris {
 public:
  // Serves the object on bus; the controls live as long as this.
  Mpris(Bus& bus, PlayerControls controls);
  ~Mpris();
  Mpris(const Mpris&) = delete;
  Mpris& operator=(const Mpris&) = delete;

  // The picture now on the screen: its path, and whether a desktop can read the file itself (its
  // art URL is given then).
  void Showing(const std::string& path, bool desktopReadable);

  // What the handlers use.
  void Control(const std::string& command);  // pause, play, playpause, stop, next, previous
  bool Playing() const { return m_playing; }
  const std::string& Path() const { return m_path; }
  bool ArtReadable() const { return m_readable; }
  const PlayerControls& Controls() const { return m_controls; }

 private:
  void Changed(const char* property);

  Bus& m_bus;
  PlayerControls m_controls;
  sd_bus_slot* m_root = nullptr;
  sd_bus_slot* m_player = nullptr;
  bool m_playing = true;
  std::string m_path;
  bool m_readable = false;
};

// A file:// URL for an absolute path, every byte but the unreserved ones and "/" percent-encoded.
std::string FileUrl(const std::string& path);
// The track id of a picture: an object path made from a hash of its path (stable across a run).
std::string TrackId(const std::string& path);

}  // namespace show
