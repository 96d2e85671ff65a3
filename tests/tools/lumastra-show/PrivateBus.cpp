/*
 * Runs a private D-Bus session for tests and stands on both sides of it. PrivateBus writes a
 * configuration, starts the daemon and waits for the address it prints; that address then goes to
 * BusClient and NotificationDaemon, which each open their own connection through ConnectTo.
 * BusClient works on the caller's thread, so signals reach its change list only while messages are
 * being processed. NotificationDaemon serves its connection from its own thread and shares the
 * recorded notes with the test under a mutex.
 */
#include "tests/tools/lumastra-show/PrivateBus.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

namespace launcher_test {

PrivateBus::PrivateBus(const std::string& folder) {
  // The folder has to exist first, because neither the stream below nor the daemon's socket would
  // create it.
  std::filesystem::create_directories(folder);
  const std::string config = folder + "/bus.conf";
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the daemon is started to read it. With unix:dir the daemon picks the socket's name
  // inside the folder, which is why the real address must be read back from its output.
  std::ofstream(config)
      << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
         " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
         "<busconfig><type>session</type><listen>unix:dir="
      << folder
      << "</listen><auth>EXTERNAL</auth>"
         "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
         "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
  const std::string addressFile = folder + "/bus.address";
  m_daemon = std::make_unique<e2e::Process>(
      std::vector<std::string>{"/usr/bin/dbus-daemon", "--config-file=" + config, "--nofork",
                               "--print-address"},
      e2e::Environment{}, addressFile, folder + "/bus.log");
  // The wait ends on an address or on the daemon's exit, so a daemon that fails at startup does
  // not use up the full 20 seconds. m_address then stays empty.
  e2e::WaitFor(
      [&] {
        const std::string text = e2e::ReadFile(addressFile);
        // Only a complete line counts: a file caught half written, with no newline yet, leaves
        // m_address empty and the next poll reads it again.
        if (text.find('\n') != std::string::npos) m_address = text.substr(0, text.find('\n'));
        return !m_address.empty() || !m_daemon->Running();
      },
      std::chrono::milliseconds(20'000));
}

PrivateBus::~PrivateBus() = default;  // the process object kills and reaps the daemon

sd_bus* ConnectTo(const std::string& address) {
  sd_bus* bus = nullptr;
  if (sd_bus_new(&bus) < 0) return nullptr;
  // Marking the connection as a bus client makes sd-bus send the Hello call on start; without it
  // the daemon would not give the connection a name or route its messages.
  if (sd_bus_set_address(bus, address.c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 ||
      sd_bus_start(bus) < 0) {
    sd_bus_unref(bus);
    return nullptr;
  }
  // In microseconds, so 10 seconds for each method call that sets no timeout of its own.
  sd_bus_set_method_call_timeout(bus, 10'000'000);
  return bus;
}

BusClient::BusClient(const std::string& address) : m_bus(ConnectTo(address)) {}

BusClient::~BusClient() {
  // The match slot goes before the connection, and its callback holds a pointer to this object.
  sd_bus_slot_unref(m_watch);
  sd_bus_flush_close_unref(m_bus);
}

bool BusClient::WatchChanges(const std::string& sender) {
  return sd_bus_match_signal(m_bus, &m_watch, sender.c_str(), "/org/mpris/MediaPlayer2",
                             "org.freedesktop.DBus.Properties", "PropertiesChanged", OnChanged, this) >= 0;
}

std::size_t BusClient::Changes(const std::string& property) const {
  // Names are stored once per signal that carries them, duplicates included. After one signal with
  // Metadata and another with Metadata and Volume, the count for Metadata is 2 and for Volume 1.
  return static_cast<std::size_t>(std::count(m_changed.begin(), m_changed.end(), property));
}

int BusClient::OnChanged(sd_bus_message* m, void* userdata, sd_bus_error*) {
  const char* interface = nullptr;
  // Arguments are read in signature order: the interface name must be consumed before the
  // dictionary of changed properties can be entered. The list of invalidated names after it is not
  // read.
  sd_bus_message_read(m, "s", &interface);
  sd_bus_message_enter_container(m, 'a', "{sv}");
  while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
    const char* name = nullptr;
    sd_bus_message_read(m, "s", &name);
    static_cast<BusClient*>(userdata)->m_changed.emplace_back(name ? name : "");
    // The value has to be skipped even though only the name is kept, since a container can be left
    // only once its contents are consumed.
    sd_bus_message_skip(m, "v");
    sd_bus_message_exit_container(m);
  }
  return 0;
}

bool BusClient::ProcessUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  // The condition is tested before the clock, so one that already holds succeeds even with a zero
  // deadline.
  while (!done()) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= end) return false;
    const int r = sd_bus_process(m_bus, nullptr);
    if (r < 0) return false;
    // A positive result means something was handled and more may be queued, so the condition is
    // checked again without sleeping.
    if (r > 0) continue;
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(end - now).count();
    // Each sleep is capped at 100 ms, so a condition that changes without bus traffic is still
    // noticed. With 20 seconds left it waits at most 100,000 microseconds; with 30 ms left,
    // 30,000.
    sd_bus_wait(m_bus, static_cast<std::uint64_t>(std::min<long long>(left, 100'000)));
  }
  return true;
}

bool BusClient::HasOwner(const std::string& name) {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  const int r = sd_bus_call_method(m_bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                   "org.freedesktop.DBus", "NameHasOwner", &error, &reply, "s", name.c_str());
  // Stays 0 when the call fails, so a failed query reads as no owner. It is an int because sd-bus
  // stores a D-Bus boolean in one.
  int has = 0;
  if (r >= 0) sd_bus_message_read(reply, "b", &has);
  sd_bus_message_unref(reply);
  sd_bus_error_free(&error);
  return has != 0;
}

std::string BusClient::Call(const std::string& destination, const std::string& interface,
                            const std::string& method) {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  const int r = sd_bus_call_method(m_bus, destination.c_str(), "/org/mpris/MediaPlayer2", interface.c_str(),
                                   method.c_str(), &error, &reply, "");
  // A failure without a D-Bus error name becomes "failed", so an empty result always means
  // success.
  std::string name = r >= 0 ? "" : error.name ? error.name : "failed";
  sd_bus_message_unref(reply);
  sd_bus_error_free(&error);
  return name;
}

std::string BusClient::StringProperty(const std::string& destination, const std::string& interface,
                                      const std::string& property) {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  char* value = nullptr;
  std::string text;
  if (sd_bus_get_property_string(m_bus, destination.c_str(), "/org/mpris/MediaPlayer2", interface.c_str(),
                                 property.c_str(), &error, &value) >= 0)
    text = value;
  // sd-bus hands over an allocated copy that the caller frees; on failure the pointer is still
  // null and freeing it does nothing.
  std::free(value);
  sd_bus_error_free(&error);
  return text;
}

int BusClient::BoolProperty(const std::string& destination, const std::string& interface,
                            const std::string& property) {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  int value = 0;
  const int r = sd_bus_get_property_trivial(m_bus, destination.c_str(), "/org/mpris/MediaPlayer2",
                                            interface.c_str(), property.c_str(), &error, 'b', &value);
  sd_bus_error_free(&error);
  return r < 0 ? -1 : value != 0;
}

std::vector<std::pair<std::string, std::string>> BusClient::Metadata(const std::string& destination) {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  std::vector<std::pair<std::string, std::string>> entries;
  if (sd_bus_get_property(m_bus, destination.c_str(), "/org/mpris/MediaPlayer2",
                          "org.mpris.MediaPlayer2.Player", "Metadata", &error, &reply, "a{sv}") >= 0)
    entries = ReadStringDictionary(reply);
  sd_bus_message_unref(reply);
  sd_bus_error_free(&error);
  return entries;
}

namespace {
// Binds Notify to OnNotify. The signature reads as application, replaced id, icon, summary, body,
// actions, hints and expiry, and the reply is one unsigned id. The zero offsets mean the handler's
// userdata is the pointer given at registration.
const sd_bus_vtable kNotificationsTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Notify", "susssasa{sv}i", "u", NotificationDaemon::OnNotify, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};
}  // namespace

NotificationDaemon::NotificationDaemon(const std::string& address) : m_bus(ConnectTo(address)) {
  // The object is registered before the name is requested, so a sender that sees the name owned
  // finds Notify in place. Any failure leaves m_ready false and starts no thread.
  if (!m_bus ||
      sd_bus_add_object_vtable(m_bus, &m_slot, "/org/freedesktop/Notifications",
                               "org.freedesktop.Notifications", kNotificationsTable, this) < 0 ||
      sd_bus_request_name(m_bus, "org.freedesktop.Notifications", 0) < 0)
    return;
  m_ready = true;
  m_thread.emplace([this] {
    while (!m_stop) {
      if (sd_bus_process(m_bus, nullptr) > 0) continue;
      // Waits at most 50 ms, which bounds how long a stop request goes unnoticed on a quiet bus.
      sd_bus_wait(m_bus, 50'000);
    }
  });
}

NotificationDaemon::~NotificationDaemon() {
  // The thread uses m_bus, so it is told to stop and joined before the slot and the connection are
  // released.
  m_stop = true;
  if (m_thread) m_thread->Join(std::chrono::seconds(60), "the notification daemon");
  sd_bus_slot_unref(m_slot);
  sd_bus_flush_close_unref(m_bus);
}

std::vector<NotificationDaemon::Note> NotificationDaemon::Notes() {
  const std::lock_guard<std::mutex> lock(m_mutex);
  return m_notes;
}

int NotificationDaemon::OnNotify(sd_bus_message* m, void* userdata, sd_bus_error*) {
  auto* self = static_cast<NotificationDaemon*>(userdata);
  const char *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
  std::uint32_t replaces = 0;
  Note note;
  if (sd_bus_message_read(m, "susss", &app, &replaces, &icon, &summary, &body) >= 0) {
    // The strings point into the message, so they are copied into the note, which outlives it.
    note.app = app;
    note.summary = summary;
    note.body = body;
  }
  // The actions sit between the body and the hints and must be stepped over for the dictionary
  // read to start at the right place.
  sd_bus_message_skip(m, "as");
  for (const auto& [key, value] : ReadStringDictionary(m))
    if (key == "desktop-entry") note.desktopEntry = value;
  {
    // Held only for the append, after parsing; Notes() takes the same lock and returns a copy.
    const std::lock_guard<std::mutex> lock(self->m_mutex);
    self->m_notes.push_back(note);
  }
  return sd_bus_reply_method_return(m, "u", std::uint32_t{1});
}

std::vector<std::pair<std::string, std::string>> ReadStringDictionary(sd_bus_message* m) {
  std::vector<std::pair<std::string, std::string>> entries;
  if (sd_bus_message_enter_container(m, 'a', "{sv}") <= 0) return entries;
  while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
    const char* key = nullptr;
    sd_bus_message_read(m, "s", &key);
    const std::string name = key ? key : "";
    char type = 0;
    const char* contents = nullptr;
    // Peeking at the variant gives its inner signature without moving the read position, so the
    // entry can then be either entered or skipped whole.
    sd_bus_message_peek_type(m, &type, &contents);
    const std::string signature = contents ? contents : "";
    if (signature == "s" || signature == "o") {
      const char* value = nullptr;
      sd_bus_message_enter_container(m, 'v', signature.c_str());
      sd_bus_message_read_basic(m, signature[0], &value);
      sd_bus_message_exit_container(m);
      entries.emplace_back(name, value ? value : "");
    } else {
      sd_bus_message_skip(m, "v");
    }
    sd_bus_message_exit_container(m);
  }
  sd_bus_message_exit_container(m);
  return entries;
}

}  // namespace launcher_test
