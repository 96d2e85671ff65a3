// What the desktop's controls cost the show: the launcher's work for one step (one `showing` event
// of the mirror: the player's Metadata changed on the bus, the resume state written), with no bus,
// with a bus that nobody listens on, and with a client listening to every PropertiesChanged, as a
// desktop's sound menu does. The program's own step does not wait for any of it (the launcher is
// another process); this says how much of a second's pace it takes from the machine.

#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchStats.h"
#include "tests/support/Scratch.h"
#include "tests/tools/lumastra-show/PrivateBus.h"
#include "tools/lumastra-show/Bus.h"
#include "tools/lumastra-show/Mpris.h"
#include "tools/lumastra-show/ResumeState.h"

namespace {

constexpr int kSteps = 1000;  // a round, per configuration
constexpr int kRounds = 5;

// Counts the player's PropertiesChanged on a connection of its own, on a thread of its own.
class Listener {
 public:
  explicit Listener(const std::string& address) : m_client(address) {
    sd_bus_match_signal(m_client.Raw(), &m_slot, show::kMprisName, show::kMprisPath,
                        "org.freedesktop.DBus.Properties", "PropertiesChanged", Count, &m_count);
    m_thread = std::thread([this] {
      while (!m_stop) {
        if (sd_bus_process(m_client.Raw(), nullptr) > 0) continue;
        sd_bus_wait(m_client.Raw(), 20'000);
      }
    });
  }
  ~Listener() {
    m_stop = true;
    m_thread.join();
    sd_bus_slot_unref(m_slot);
  }
  long Count() const { return m_count; }

 private:
  static int Count(sd_bus_message*, void* userdata, sd_bus_error*) {
    ++*static_cast<std::atomic<long>*>(userdata);
    return 0;
  }
  launcher_test::BusClient m_client;
  sd_bus_slot* m_slot = nullptr;
  std::atomic<long> m_count{0};
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

// One round of steps: each as the launcher's loop takes a `showing` event.
void Round(bench::Runs& runs, show::Bus* bus, show::Mpris* player, const show::ResumeState& state,
           int& picture) {
  for (int i = 0; i < kSteps; ++i, ++picture) {
    const std::string path = "/home/ann/Pictures/2026/holiday/IMG_" + std::to_string(picture) + ".jpg";
    const auto start = bench::Clock::now();
    if (player) player->Showing(path, true);
    state.Record(path);
    if (bus) bus->Process();
    runs.Add(bench::Ms(bench::Clock::now() - start) * 1000);
  }
}

void Print(const char* name, const bench::Runs& runs, const bench::Runs& floor) {
  std::printf("  %-32s median %7.1f us  p90 %7.1f us  min %7.1f us   median / no bus %.2f\n", name,
              runs.Median(), runs.P90(), runs.Min(), runs.Median() / floor.Median());
}

}  // namespace

int main() {
  const std::string scratch = lumastra_test::MakeScratchFolder("lumastra-bench-launcher-bus");
  ::setenv("XDG_STATE_HOME", (scratch + "/state").c_str(), 1);
  launcher_test::PrivateBus daemon(scratch + "/bus");
  if (daemon.Address().empty()) {
    std::fprintf(stderr, "bench_launcher_bus: dbus-daemon did not start\n");
    return 1;
  }
  ::setenv("DBUS_SESSION_BUS_ADDRESS", daemon.Address().c_str(), 1);
  std::string why;
  const std::unique_ptr<show::Bus> bus = show::Bus::Connect(why);
  if (!bus || bus->ClaimName(why).empty()) {
    std::fprintf(stderr, "bench_launcher_bus: no bus: %s\n", why.c_str());
    return 1;
  }
  show::Mpris player(*bus, {[](const std::string&) {}, [] {}, [] { return false; }});
  const show::ResumeState state({"/home/ann/Pictures"});

  bench::Runs none, quiet, heard;
  long signals = 0;
  int picture = 0;
  for (int round = 0; round < kRounds; ++round) {
    Round(none, nullptr, nullptr, state, picture);
    Round(quiet, bus.get(), &player, state, picture);
    Listener listener(daemon.Address());
    bus->Process();
    Round(heard, bus.get(), &player, state, picture);
    // Every change reached the listener before the round is counted as heard.
    for (const auto end = bench::Clock::now() + std::chrono::seconds(10);
         listener.Count() < kSteps && bench::Clock::now() < end;)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    signals += listener.Count();
  }
  std::printf("The launcher's work for one step of the show (%d rounds of %d steps each, interleaved):\n",
              kRounds, kSteps);
  Print("no bus (the resume state alone)", none, none);
  Print("bus, nobody listening", quiet, none);
  Print("bus, a client listening", heard, none);
  std::printf("  PropertiesChanged heard: %ld of %d; the show's fastest pace is one step a second (1e6 us)\n",
              signals, kRounds * kSteps);
  std::error_code ec;
  std::filesystem::remove_all(scratch, ec);
  return 0;
}
