/*
 * Publishes the show as an MPRIS player on the session bus. Two tables tie the names of methods
 * and properties to C functions, to which sd-bus passes the Mpris object registered with the
 * tables. Playback calls go through Control, Quit and Raise straight to the PlayerControls
 * callbacks. The getters for status and metadata read the play state and the current path; Control
 * and Showing change these and then announce the change through Changed.
 */
#include "tools/lumastra-show/Mpris.h"

#include <systemd/sd-bus.h>

#include <cstdint>
#include <cstdio>

#include "tools/lumastra-show/PathHash.h"

namespace show {
namespace {

constexpr const char* kRootInterface = "org.mpris.MediaPlayer2";
constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";
constexpr const char* kNoTrack = "/org/mpris/MediaPlayer2/TrackList/NoTrack";

// userdata is the this pointer that the constructor registered with both tables.
Mpris& Of(void* userdata) { return *static_cast<Mpris*>(userdata); }

// Properties whose value never changes: the value is the getter's own.
template <bool kValue>
int GetBool(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
  return sd_bus_message_append(reply, "b", kValue ? 1 : 0);
}
int GetIdentity(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
  return sd_bus_message_append(reply, "s", "Lumastra");
}
int GetDesktopEntry(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                    sd_bus_error*) {
  return sd_bus_message_append(reply, "s", kDesktopEntry);
}
int GetNoStrings(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                 sd_bus_error*) {
  // For an array, sd-bus reads the number of elements first; 0 gives an empty list with no strings
  // to follow.
  return sd_bus_message_append(reply, "as", 0);
}
// The show runs at its own pace: the rate is 1 and cannot be changed; it has no position.
int GetRate(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
  return sd_bus_message_append(reply, "d", 1.0);
}
int GetPosition(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
  // The value travels through a variadic call, where "x" reads 64 bits; a plain 0 would be passed
  // as an int of the wrong size.
  return sd_bus_message_append(reply, "x", std::int64_t{0});
}

int GetStatus(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
              sd_bus_error*) {
  // There is no "Stopped": Control treats a stop as a pause.
  return sd_bus_message_append(reply, "s", Of(userdata).Playing() ? "Playing" : "Paused");
}

// Appends one dictionary entry, a key and a variant whose content has the signature type. The
// value is passed as a C string, so type must be a string-like one such as "s" or "o". After a
// failure the remaining steps are skipped and the negative result is returned.
int AppendEntry(sd_bus_message* reply, const char* key, const char* type, const std::string& value) {
  int r = sd_bus_message_open_container(reply, 'e', "sv");
  if (r >= 0) r = sd_bus_message_append(reply, "s", key);
  if (r >= 0) r = sd_bus_message_append(reply, "v", type, value.c_str());
  if (r >= 0) r = sd_bus_message_close_container(reply);
  return r;
}

int GetMetadata(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
                sd_bus_error*) {
  const Mpris& player = Of(userdata);
  int r = sd_bus_message_open_container(reply, 'a', "{sv}");
  const std::string& path = player.Path();
  if (path.empty()) {
    // An empty path means that no picture is known; the entry then holds just the track id MPRIS
    // reserves for no track.
    if (r >= 0) r = AppendEntry(reply, "mpris:trackid", "o", kNoTrack);
  } else {
    const std::size_t slash = path.rfind('/');
    const std::string url = FileUrl(path);
    if (r >= 0) r = AppendEntry(reply, "mpris:trackid", "o", TrackId(path));
    // For "/a/b.jpg" slash is 2 and the title "b.jpg". Without a slash, npos + 1 wraps to 0 and
    // the whole path is the title. The url needs no ValidUtf8, as FileUrl gives ASCII only.
    if (r >= 0) r = AppendEntry(reply, "xesam:title", "s", ValidUtf8(path.substr(slash + 1)));
    if (r >= 0) r = AppendEntry(reply, "xesam:url", "s", url);
    if (r >= 0 && player.ArtReadable()) r = AppendEntry(reply, "mpris:artUrl", "s", url);
  }
  if (r >= 0) r = sd_bus_message_close_container(reply);
  return r;
}

// Each method answers at once: what it asks of the show happens at the program's next request.
template <const char* kCommand>
int Command(sd_bus_message* message, void* userdata, sd_bus_error*) {
  Of(userdata).Control(kCommand);
  return sd_bus_reply_method_return(message, "");
}
// Named arrays, because a string literal cannot be a template argument. Each makes a Command
// function of its own, so the table needs no other way to say which command was called.
constexpr char kPause[] = "pause", kPlay[] = "play", kPlayPause[] = "playpause", kStop[] = "stop",
               kNext[] = "next", kPrevious[] = "previous";

int Quit(sd_bus_message* message, void* userdata, sd_bus_error*) {
  Of(userdata).Controls().quit();
  return sd_bus_reply_method_return(message, "");
}

int Raise(sd_bus_message* message, void* userdata, sd_bus_error* error) {
  // The negative result of sd_bus_error_set makes sd-bus answer the call with this error instead
  // of an empty reply.
  if (!Of(userdata).Controls().raise())
    return sd_bus_error_set(error, "org.example.Lumastra.Error.NoWindow",
                            "the show's window could not be raised");
  return sd_bus_reply_method_return(message, "");
}

// A show cannot seek or open another address: these do nothing, as MPRIS asks of such a player.
int Ignore(sd_bus_message* message, void*, sd_bus_error*) { return sd_bus_reply_method_return(message, ""); }
int OpenUri(sd_bus_message*, void*, sd_bus_error* error) {
  return sd_bus_error_set(error, SD_BUS_ERROR_NOT_SUPPORTED, "the show opens no address");
}

// Clients may keep a const value for good. For one marked kEmits they rely on the change signal,
// so whatever alters such a property must call Changed.
constexpr std::uint64_t kConst = SD_BUS_VTABLE_PROPERTY_CONST;
constexpr std::uint64_t kEmits = SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE;
constexpr std::uint64_t kAnyone = SD_BUS_VTABLE_UNPRIVILEGED;

// sd-bus keeps using the table after registration, so it has to live as long as the slots do;
// static storage sees to that.
const sd_bus_vtable kRootTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Raise", "", "", Raise, kAnyone),
    SD_BUS_METHOD("Quit", "", "", Quit, kAnyone),
    SD_BUS_PROPERTY("CanQuit", "b", GetBool<true>, 0, kConst),
    SD_BUS_PROPERTY("CanRaise", "b", GetBool<true>, 0, kConst),
    SD_BUS_PROPERTY("HasTrackList", "b", GetBool<false>, 0, kConst),
    SD_BUS_PROPERTY("Identity", "s", GetIdentity, 0, kConst),
    SD_BUS_PROPERTY("DesktopEntry", "s", GetDesktopEntry, 0, kConst),
    SD_BUS_PROPERTY("SupportedUriSchemes", "as", GetNoStrings, 0, kConst),
    SD_BUS_PROPERTY("SupportedMimeTypes", "as", GetNoStrings, 0, kConst),
    SD_BUS_VTABLE_END,
};

// After a method's name come the signatures of its input and its output: SetPosition takes "ox",
// an object path and a 64-bit integer. A property's signature must match what its getter appends,
// or reading it fails.
const sd_bus_vtable kPlayerTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Next", "", "", Command<kNext>, kAnyone),
    SD_BUS_METHOD("Previous", "", "", Command<kPrevious>, kAnyone),
    SD_BUS_METHOD("Pause", "", "", Command<kPause>, kAnyone),
    SD_BUS_METHOD("PlayPause", "", "", Command<kPlayPause>, kAnyone),
    SD_BUS_METHOD("Stop", "", "", Command<kStop>, kAnyone),
    SD_BUS_METHOD("Play", "", "", Command<kPlay>, kAnyone),
    SD_BUS_METHOD("Seek", "x", "", Ignore, kAnyone),
    SD_BUS_METHOD("SetPosition", "ox", "", Ignore, kAnyone),
    SD_BUS_METHOD("OpenUri", "s", "", OpenUri, kAnyone),
    SD_BUS_SIGNAL("Seeked", "x", 0),
    SD_BUS_PROPERTY("PlaybackStatus", "s", GetStatus, 0, kEmits),
    SD_BUS_PROPERTY("Rate", "d", GetRate, 0, kConst),
    SD_BUS_PROPERTY("MinimumRate", "d", GetRate, 0, kConst),
    SD_BUS_PROPERTY("MaximumRate", "d", GetRate, 0, kConst),
    SD_BUS_PROPERTY("Metadata", "a{sv}", GetMetadata, 0, kEmits),
    SD_BUS_PROPERTY("Position", "x", GetPosition, 0, 0),
    SD_BUS_PROPERTY("CanGoNext", "b", GetBool<true>, 0, kConst),
    SD_BUS_PROPERTY("CanGoPrevious", "b", GetBool<true>, 0, kConst),
    SD_BUS_PROPERTY("CanPlay", "b", GetBool<true>, 0, kConst),
    SD_BUS_PROPERTY("CanPause", "b", GetBool<true>, 0, kConst),
    SD_BUS_PROPERTY("CanSeek", "b", GetBool<false>, 0, kConst),
    SD_BUS_PROPERTY("CanControl", "b", GetBool<true>, 0, kConst),
    SD_BUS_VTABLE_END,
};

}  // namespace

std::string FileUrl(const std::string& path) {
  std::string url = "file://";
  for (unsigned char c : path) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      url += static_cast<char>(c);
    } else {
      char code[4];
      std::snprintf(code, sizeof code, "%%%02X", c);
      url += code;
    }
  }
  return url;
}

// Between its slashes an object path allows only letters, digits and underscores, so the picture's
// path goes in through PathHash and not as it is.
std::string TrackId(const std::string& path) { return "/org/example/Lumastra/Picture/p" + PathHash(path); }

Mpris::Mpris(Bus& bus, PlayerControls controls) : m_bus(bus), m_controls(std::move(controls)) {
  // The object's own address is registered, so it must not move while the slots exist.
  sd_bus_add_object_vtable(bus.Raw(), &m_root, kMprisPath, kRootInterface, kRootTable, this);
  sd_bus_add_object_vtable(bus.Raw(), &m_player, kMprisPath, kPlayerInterface, kPlayerTable, this);
}

Mpris::~Mpris() {
  // Dropping the slots takes both tables off the bus, so no later call can reach the destroyed
  // object.
  sd_bus_slot_unref(m_player);
  sd_bus_slot_unref(m_root);
}

void Mpris::Showing(const std::string& path, bool desktopReadable) {
  // Both fields are set before Changed, because sd-bus calls the getter while it builds the
  // signal; the other way round, clients would be told the previous picture.
  m_path = path;
  m_readable = desktopReadable;
  Changed("Metadata");
}

void Mpris::Control(const std::string& command) {
  bool playing = m_playing;
  if (command == "play") {
    playing = true;
  } else if (command == "pause" || command == "stop") {
    playing = false;
  } else if (command == "playpause") {
    playing = !m_playing;
  } else {
    m_controls.command(command);  // next, previous: paused stays paused
    return;
  }
  // Asking for the state the show is already in sends no command and no signal. While playing,
  // "playpause" gives false here, so "pause" is sent and the new status announced; a "pause" after
  // that ends at this line.
  if (playing == m_playing) return;
  m_playing = playing;
  m_controls.command(playing ? "play" : "pause");
  Changed("PlaybackStatus");
}

void Mpris::Changed(const char* property) {
  // The property names are a variadic list, which the null pointer ends.
  sd_bus_emit_properties_changed(m_bus.Raw(), kMprisPath, kPlayerInterface, property, nullptr);
}

}  // namespace show
