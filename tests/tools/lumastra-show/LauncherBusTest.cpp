// The launcher's side of the session bus, on a private bus: the MPRIS player as a desktop sees it
// (its names, properties, methods and change signals) and the notifications it sends.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/BoundedThread.h"
#include "tests/support/Scratch.h"
#include "tests/tools/lumastra-show/PrivateBus.h"
#include "tools/lumastra-show/Bus.h"
#include "tools/lumastra-show/Mpris.h"

namespace {

namespace fs = std::filesystem;
using launcher_test::BusClient;
using launcher_test::NotificationDaemon;
using launcher_test::PrivateBus;

// Playback calls go to the first interface, Quit and Raise to the second; both are served at
// kMprisPath.
constexpr const char* kPlayer = "org.mpris.MediaPlayer2.Player";
constexpr const char* kRoot = "org.mpris.MediaPlayer2";

// Bus::Connect takes no address, so the fixture leads it to the private bus through
// DBUS_SESSION_BUS_ADDRESS. The variable belongs to the whole process, so these tests can't run
// side by side in one process.
class LauncherBus : public ::testing::Test {
 protected:
  void SetUp() override {
    m_scratch = lumastra_test::MakeScratchFolder("lumastra-launcher-bus");
    m_bus = std::make_unique<PrivateBus>(m_scratch.string());
    ASSERT_FALSE(m_bus->Address().empty()) << e2e::ReadFile((m_scratch / "bus.log").string());
    const char* saved = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // Copied before setenv, which may invalidate the pointer getenv returned.
    if (saved) m_savedAddress = saved;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", m_bus->Address().c_str(), 1);
  }
  void TearDown() override {
    m_savedAddress.empty() ? ::unsetenv("DBUS_SESSION_BUS_ADDRESS")
                           : ::setenv("DBUS_SESSION_BUS_ADDRESS", m_savedAddress.c_str(), 1);
    // The bus goes before the folder it was given, where its log lies. The error_code overload
    // keeps a failed removal from throwing.
    m_bus.reset();
    std::error_code ec;
    fs::remove_all(m_scratch, ec);
  }

  // May return null after a recorded failure, since a fatal assertion can't be used in a function
  // that returns a value. Callers assert on the result themselves.
  std::unique_ptr<show::Bus> Connect() {
    std::string why;
    auto bus = show::Bus::Connect(why);
    EXPECT_TRUE(bus) << why;
    return bus;
  }

  fs::path m_scratch;
  std::unique_ptr<PrivateBus> m_bus;
  std::string m_savedAddress;
};

// The client calls without waiting, and both ends are served in turn until the answer is in.
std::string CallServed(show::Bus& server, BusClient& client, const char* interface, const char* method) {
  // Three outcomes share this string: "none" while waiting or after the time limit, empty for
  // success, otherwise the D-Bus error's name. Such a name must contain a dot, so it can't be
  // mistaken for "none".
  std::string answer = "none";
  // Captures nothing, so that it converts to the C callback sd-bus expects; the answer is reached
  // through userdata instead.
  auto done = [](sd_bus_message* m, void* userdata, sd_bus_error*) {
    const sd_bus_error* e = sd_bus_message_get_error(m);
    *static_cast<std::string*>(userdata) = e ? e->name : "";
    return 0;
  };
  // A blocking call would hang here until it timed out, because the server that must answer runs
  // on this same thread.
  sd_bus_call_method_async(client.Raw(), nullptr, show::kMprisName, show::kMprisPath, interface, method, done,
                           &answer, "");
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (answer == "none" && std::chrono::steady_clock::now() < end) {
    server.Process();
    // Zero means the client had nothing to do; only then does the loop rest for a millisecond.
    if (sd_bus_process(client.Raw(), nullptr) == 0) usleep(1000);
  }
  return answer;
}

TEST_F(LauncherBus, ThePlayerTakesItsNameThenAnInstanceNameAndServesBothInterfaces) {
  auto first = Connect();
  auto second = Connect();
  ASSERT_TRUE(first && second);
  std::string why;
  EXPECT_EQ(first->ClaimName(why), show::kMprisName);
  // The name is already owned by the first connection, so process 4242 would get the suffix
  // .instance4242.
  EXPECT_EQ(second->ClaimName(why), std::string(show::kMprisName) + ".instance" + std::to_string(::getpid()));
  EXPECT_EQ(first->RunningShows().size(), 2u);

  // The callbacks hold these by reference, so they are declared before the player and outlive it.
  std::vector<std::string> commands;
  int quits = 0;
  bool raisable = false;
  show::Mpris player(*first, {[&](const std::string& c) { commands.push_back(c); }, [&] { ++quits; },
                              [&] { return raisable; }});
  BusClient client(m_bus->Address());
  ASSERT_TRUE(client.Connected());

  // Must come before the steps, as a signal sent before the subscription is not delivered later.
  ASSERT_TRUE(client.WatchChanges(show::kMprisName));

  struct Step {
    const char* method;
    // Empty where the call succeeds but the player is already in the wanted state, so nothing is
    // sent.
    std::vector<std::string> sent;  // to the mirror
    const char* status;
  };
  // The player starts out playing. Steps 1, 4, 6, 7 and 9 change the status, which makes five
  // signals; Next and Previous leave it alone, and Stop reaches the mirror as pause.
  const std::vector<Step> steps = {
      {"Pause", {"pause"}, "Paused"},        {"Pause", {}, "Paused"},
      {"Next", {"next"}, "Paused"},          {"PlayPause", {"play"}, "Playing"},
      {"Previous", {"previous"}, "Playing"}, {"Stop", {"pause"}, "Paused"},
      {"Play", {"play"}, "Playing"},         {"Play", {}, "Playing"},
      {"PlayPause", {"pause"}, "Paused"},
  };
  std::size_t statusChanges = 0;
  for (const Step& step : steps) {
    commands.clear();
    const std::string previous = player.Playing() ? "Playing" : "Paused";
    EXPECT_EQ(CallServed(*first, client, kPlayer, step.method), "") << step.method;
    EXPECT_EQ(commands, step.sent) << step.method;
    EXPECT_EQ(player.Playing() ? "Playing" : "Paused", std::string(step.status)) << step.method;
    if (previous != step.status) ++statusChanges;
  }
  first->Process();
  // Waits for at least the expected number; the exact comparison after it then catches a surplus
  // signal that has arrived.
  client.ProcessUntil([&] { return client.Changes("PlaybackStatus") >= statusChanges; });
  EXPECT_EQ(client.Changes("PlaybackStatus"), statusChanges);

  EXPECT_EQ(CallServed(*first, client, kRoot, "Quit"), "");
  EXPECT_EQ(quits, 1);
  EXPECT_EQ(CallServed(*first, client, kRoot, "Raise"), "org.example.Lumastra.Error.NoWindow");
  raisable = true;
  EXPECT_EQ(CallServed(*first, client, kRoot, "Raise"), "");
}

// Properties are read with blocking calls: the server is served from a thread of its own here.
TEST_F(LauncherBus, PropertiesAndMetadataNameThePictureOnTheScreen) {
  auto server = Connect();
  ASSERT_TRUE(server);
  std::string why;
  ASSERT_EQ(server->ClaimName(why), show::kMprisName);
  show::Mpris player(*server, {[](const std::string&) {}, [] {}, [] { return false; }});
  player.Showing("/home/ann/Pictures/a b/caf\xC3\xA9 \xFF.jpg", true);
  std::atomic<bool> stop{false};
  // An sd-bus connection is not thread-safe, so from here until the join only this thread touches
  // the server, and the test reads through its own client.
  lumastra_test::BoundedThread serving([&] {
    while (!stop) {
      server->Process();
      // The limit is in microseconds: after at most 20 ms without traffic the loop looks at stop
      // again.
      sd_bus_wait(server->Raw(), 20'000);
    }
  });
  BusClient client(m_bus->Address());
  EXPECT_EQ(client.StringProperty(show::kMprisName, kRoot, "Identity"), "Lumastra");
  EXPECT_EQ(client.StringProperty(show::kMprisName, kRoot, "DesktopEntry"), "org.example.Lumastra");
  EXPECT_EQ(client.StringProperty(show::kMprisName, kPlayer, "PlaybackStatus"), "Playing");
  const std::map<std::string, int> flags = {{"CanGoNext", 1}, {"CanGoPrevious", 1}, {"CanPlay", 1},
                                            {"CanPause", 1},  {"CanSeek", 0},       {"CanControl", 1}};
  for (const auto& [name, value] : flags)
    EXPECT_EQ(client.BoolProperty(show::kMprisName, kPlayer, name), value) << name;
  // CanRaise is 1 even though the raise callback here returns false: the property does not follow
  // the callback.
  for (const char* name : {"CanQuit", "CanRaise"})
    EXPECT_EQ(client.BoolProperty(show::kMprisName, kRoot, name), 1);
  const auto metadata = client.Metadata(show::kMprisName);
  const std::map<std::string, std::string> entries(metadata.begin(), metadata.end());
  // The lone FF byte is not valid UTF-8, which D-Bus strings must be, so the title shows U+FFFD in
  // its place. The URL percent-encodes the raw bytes and so still names the exact file.
  EXPECT_EQ(entries.at("xesam:title"), "caf\xC3\xA9 \xEF\xBF\xBD.jpg");
  EXPECT_EQ(entries.at("xesam:url"), "file:///home/ann/Pictures/a%20b/caf%C3%A9%20%FF.jpg");
  EXPECT_EQ(entries.at("mpris:artUrl"), entries.at("xesam:url"));
  // rfind with position 0 tests for a prefix; what follows it is left open.
  EXPECT_EQ(entries.at("mpris:trackid").rfind("/org/example/Lumastra/Picture/", 0), 0u);
  // Must be set before the join, or the loop would never end.
  stop = true;
  serving.Join(std::chrono::seconds(60), "the serving thread");
}

TEST_F(LauncherBus, ANotificationNamesTheProgramAndCarriesTheLineAsText) {
  auto bus = Connect();
  ASSERT_TRUE(bus);
  EXPECT_FALSE(bus->Notify("no daemon yet"));  // nothing answers: false, at once
  NotificationDaemon daemon(m_bus->Address());
  ASSERT_TRUE(daemon.Ready());
  EXPECT_TRUE(bus->Notify("/p/<b>&x.jpg: no pictures"));
  const auto notes = daemon.Notes();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].app, "Lumastra");
  // Notification bodies may carry markup, so without escaping the <b> in this path would be read
  // as a tag.
  EXPECT_EQ(notes[0].body, "/p/&lt;b&gt;&amp;x.jpg: no pictures");
  EXPECT_EQ(notes[0].desktopEntry, "org.example.Lumastra");
}

// Needs no bus, so it stands outside the fixture and restores the variable itself. The old value
// is copied before setenv; afterwards the pointer is only compared with null, to tell unset from
// empty.
TEST(LauncherNoBus, ConnectingSaysWhyAndGivesNothing) {
  const char* saved = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const std::string keep = saved ? saved : "";
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/lumastra-test-bus", 1);
  std::string why;
  EXPECT_FALSE(show::Bus::Connect(why));
  EXPECT_FALSE(why.empty());
  saved ? ::setenv("DBUS_SESSION_BUS_ADDRESS", keep.c_str(), 1) : ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

}  // namespace
