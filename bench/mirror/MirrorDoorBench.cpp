// The mirror's door under strangers (connections without the run's secret).
//
// Latency: one authorised GET of a picture on a fresh connection, as the program makes it, timed
// with 500 idle and 48 dripping strangers connected (each drip sends a byte of a request head every
// 25 ms), against the floor: the same GET with no stranger connected. The two alternate round by
// round. Memory: the mirror's resident set before and after one connection floods it with header
// lines (at most 256 MiB), and its peak.
//
//   bench_mirror_door [ROUNDS]   (15 by default)

#include <curl/curl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchStats.h"
#include "fetch/PictureTable.h"
#include "tests/support/Mirror.h"

namespace {

constexpr char kSecret[] = "0123456789abcdef0123456789abcdef";
constexpr int kIdle = 500, kDrip = 48, kRequestsPerRound = 5;
constexpr long kTimeoutS = 60;

std::size_t Discard(char*, std::size_t size, std::size_t count, void*) { return size * count; }

// One authorised GET; its time in ms, or a negative number when it failed or timed out.
double TimedGet(const std::string& url, const std::string& proxy) {
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROXY, proxy.c_str());
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Discard);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, kTimeoutS);
  const auto start = bench::Clock::now();
  const CURLcode code = curl_easy_perform(curl);
  const double ms = bench::Ms(bench::Clock::now() - start);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  return code == CURLE_OK && status == 200 ? ms : -ms;
}

struct Strangers {
  std::vector<int> idle, drip;
  std::atomic<bool> stop{false};
  std::thread dripper;

  explicit Strangers(const PictureMirror& mirror) {
    for (int i = 0; i < kIdle; ++i) idle.push_back(mirror.Connect());
    for (int i = 0; i < kDrip; ++i) drip.push_back(mirror.Connect());
    dripper = std::thread([this] {
      const std::string head = "GET http://x/ HTTP/1.1\r\nHost: x\r\nX-Slow: ";
      for (std::size_t at = 0; !stop; ++at) {
        const char byte = at < head.size() ? head[at] : 's';
        for (int fd : drip) ::send(fd, &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
      }
    });
  }
  ~Strangers() {
    stop = true;
    dripper.join();
    for (int fd : idle) ::close(fd);
    for (int fd : drip) ::close(fd);
  }
};

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  curl_global_init(CURL_GLOBAL_DEFAULT);
  std::printf(
      "mirror door: %d rounds of %d authorised GETs each, alone and beside %d idle + %d dripping strangers\n",
      rounds, kRequestsPerRound, kIdle, kDrip);

  bench::Runs alone, beside;
  int failed = 0;
  {
    PictureMirror mirror({.environment = {std::string("LUMASTRA_MIRROR_SECRET=") + kSecret}, .raw = true});
    const std::string proxy =
        "http://lumastra:" + std::string(kSecret) + "@127.0.0.1:" + std::to_string(mirror.Port());
    const std::string url = GetPictureAddress(1).str();
    TimedGet(url, proxy);  // the picture is made once, before anything is timed
    for (int r = 0; r < rounds && failed == 0; ++r) {
      // The last round's strangers have gone and the mirror has closed their connections.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      for (int i = 0; i < kRequestsPerRound && failed == 0; ++i) {
        const double ms = TimedGet(url, proxy);
        if (ms < 0) ++failed;
        alone.Add(std::abs(ms));
      }
      Strangers strangers(mirror);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the strangers are in and dripping
      for (int i = 0; i < kRequestsPerRound && failed == 0; ++i) {
        const double ms = TimedGet(url, proxy);
        if (ms < 0) ++failed;
        beside.Add(std::abs(ms));
      }
    }
  }
  bench::PrintRuns("alone (floor)", alone);
  bench::PrintRatio("beside the strangers", beside, alone);
  if (failed) std::printf("  a request failed or took over %ld s: stopped there\n", kTimeoutS);

  {
    PictureMirror mirror({.environment = {std::string("LUMASTRA_MIRROR_SECRET=") + kSecret}, .raw = true});
    const long before = bench::StatusKiB(mirror.Pid(), "VmRSS:");
    const int fd = mirror.Connect();
    const std::string head = "GET http://x/ HTTP/1.1\r\nHost: x\r\n";
    const std::string line = "X-Flood: " + std::string(1000, 'f') + "\r\n";
    std::size_t sent = 0;
    const auto start = bench::Clock::now();
    bool open = ::send(fd, head.data(), head.size(), MSG_NOSIGNAL) > 0;
    while (open && sent < (256u << 20)) {
      const ssize_t n = ::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
      open = n > 0;
      if (open) sent += static_cast<std::size_t>(n);
    }
    const double ms = bench::Ms(bench::Clock::now() - start);
    std::string answer(64, '\0');
    const ssize_t got = ::recv(fd, answer.data(), answer.size(), MSG_DONTWAIT);
    answer.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    const long after = bench::StatusKiB(mirror.Pid(), "VmRSS:"),
               peak = bench::StatusKiB(mirror.Pid(), "VmHWM:");
    ::close(fd);
    std::printf("header flood: %zu bytes sent in %.0f ms before the mirror %s; its answer \"%s\"\n", sent, ms,
                open ? "had not closed it (the bench's 256 MiB bound ended it)" : "closed it",
                answer.substr(0, answer.find('\r')).c_str());
    std::printf("  resident KiB: before %ld  after %ld  peak %ld\n", before, after, peak);
  }
  curl_global_cleanup();
  return 0;
}
