#pragma once
// A session bus of the test's own: dbus-daemon on a socket in a scratch folder, with a
// configuration that activates no service (so no notification daemon of the machine answers),
// ended with the object; and a client connection to it through sd-bus, for calls, properties and
// the signals a test waits for.

#include <systemd/sd-bus.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/Desktop.h"
#include "tests/support/BoundedThread.h"

namespace launcher_test {

class PrivateBus {
 public:
  // A bus whose socket and configuration live in folder; Address() is empty when it did not start.
  explicit PrivateBus(const std::string& folder);
  ~PrivateBus();
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  const std::string& Address() const { return m_address; }
  // For a child's environment: this bus as its session bus.
  e2e::Environment Env() const { return {{"DBUS_SESSION_BUS_ADDRESS", m_address}}; }

 private:
  std::unique_ptr<e2e::Process> m_daemon;
  std::string m_address;
};

// One connection to a bus, sd-bus's, with the waits a test needs, each under a deadline.
class BusClient {
 public:
  explicit BusClient(const std::string& address);
  ~BusClient();
  BusClient(const BusClient&) = delete;
  BusClient& operator=(const BusClient&) = delete;

  sd_bus* Raw() const { return m_bus; }
  bool Connected() const { return m_bus != nullptr; }
  // Handles messages until done() holds or the deadline passes; false then.
  bool ProcessUntil(const std::function<bool()>& done,
                    std::chrono::milliseconds deadline = std::chrono::milliseconds(20'000));
  // True when name has an owner.
  bool HasOwner(const std::string& name);
  // A method with no arguments; the error's name, empty for success.
  std::string Call(const std::string& destination, const std::string& interface, const std::string& method);
  // A string property; empty on failure.
  std::string StringProperty(const std::string& destination, const std::string& interface,
                             const std::string& property);
  // A boolean property (-1 on failure).
  int BoolProperty(const std::string& destination, const std::string& interface, const std::string& property);
  // The player's Metadata, the string and object-path entries (key -> value).
  std::vector<std::pair<std::string, std::string>> Metadata(const std::string& destination);
  // From now on, each PropertiesChanged of sender's player is kept (the names it carries) as
  // messages are handled; how many named property so far.
  bool WatchChanges(const std::string& sender);
  std::size_t Changes(const std::string& property) const;

 private:
  static int OnChanged(sd_bus_message* m, void* userdata, sd_bus_error* error);
  sd_bus* m_bus = nullptr;
  sd_bus_slot* m_watch = nullptr;
  std::vector<std::string> m_changed;
};

// A connection to the bus at address as a client (nullptr when it fails).
sd_bus* ConnectTo(const std::string& address);

// A notification daemon of the test's own: owns org.freedesktop.Notifications on the bus and keeps
// each Notify's application name, body and desktop-entry hint, on a thread of its own (a sender
// waits for its answer).
class NotificationDaemon {
 public:
  struct Note {
    std::string app, summary, body, desktopEntry;
  };
  explicit NotificationDaemon(const std::string& address);
  ~NotificationDaemon();
  NotificationDaemon(const NotificationDaemon&) = delete;
  NotificationDaemon& operator=(const NotificationDaemon&) = delete;

  bool Ready() const { return m_ready; }
  std::vector<Note> Notes();
  static int OnNotify(sd_bus_message* m, void* userdata, sd_bus_error* error);

 private:
  sd_bus* m_bus = nullptr;
  sd_bus_slot* m_slot = nullptr;
  bool m_ready = false;
  std::mutex m_mutex;
  std::vector<Note> m_notes;
  std::atomic<bool> m_stop{false};
  std::optional<lumastra_test::BoundedThread> m_thread;
};

// Reads a{sv} of string and object-path values from m (entries of other types are skipped).
std::vector<std::pair<std::string, std::string>> ReadStringDictionary(sd_bus_message* m);

}  // namespace launcher_test
