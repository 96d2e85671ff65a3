#pragma once
// The session bus, through sd-bus (libsystemd): a small C library with no main loop of its own,
// whose one descriptor joins the launcher's poll. The bus is never required: without one the show
// runs as before, only the desktop's controls and notifications are off.

#include <chrono>
#include <memory>
#include <string>
#include <vector>

struct sd_bus;

namespace show {

// The MPRIS names: the launcher's own, and the instance name taken when another holds it.
inline constexpr const char* kMprisName = "org.mpris.MediaPlayer2.lumastra";
inline constexpr const char* kMprisPath = "/org/mpris/MediaPlayer2";
inline constexpr const char* kDesktopEntry = "org.example.Lumastra";

// text with every byte that is not part of valid UTF-8 replaced by U+FFFD: the bus carries UTF-8
// strings only, and a file name may be any bytes.
std::string ValidUtf8(const std::string& text);

class Bus {
 public:
  // The session bus; nothing (and why) when there is none.
  static std::unique_ptr<Bus> Connect(std::string& why);
  ~Bus();
  Bus(const Bus&) = delete;
  Bus& operator=(const Bus&) = delete;

  sd_bus* Raw() const { return m_bus; }
  // For poll: the descriptor, the events to wait for, and how long at most (ms, -1: no limit).
  int Fd() const;
  short Events() const;
  int TimeoutMs() const;
  // Handles whatever came; false when the connection is gone.
  bool Process();

  // The well-known names of the shows running on this bus (the launcher's MPRIS names).
  std::vector<std::string> RunningShows() const;
  // Asks the show owning name to bring its window to the front; true when it says it did.
  bool RaiseShow(const std::string& name) const;
  // Takes kMprisName, else its instance name; the name taken, or empty (why says why).
  std::string ClaimName(std::string& why);

  // A desktop notification naming the program; false when no notification daemon answers.
  bool Notify(const std::string& body) const;

 private:
  explicit Bus(sd_bus* bus) : m_bus(bus) {}
  sd_bus* m_bus;
};

}  // namespace show
