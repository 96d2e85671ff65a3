// The mirror's door under strangers (connections without the run's secret).
//
// Latency: one authorised GET of a picture on a fresh connection, as the program makes it, timed
// beside two crowds of strangers, against the floor: the same GET with no stranger connected, the
// two alternating round by round in the same run.
//   - quiet: 500 idle and 48 dripping strangers (each drip sends a byte of a request head every
//     25 ms);
//   - churn: 3000 dripping strangers (a byte each a second; one the mirror closes connects again)
//     and 4 threads that connect and hang up again without pause.
// Memory: the mirror's resident set before and after one connection floods it with header lines
// (at most 256 MiB), and its peak.
//
//   bench_mirror_door [ROUNDS]   (15 by default)

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchStats.h"
#include "fetch/PictureTable.h"
#include "tests/support/Mirror.h"

namespace {

constexpr char kSecret[] = "0123456789abcdef0123456789abcdef";
constexpr int kRequestsPerRound = 5;
constexpr long kTimeoutS = 60;

struct Crowd {
  const char* name;
  int idle, drip;
  std::chrono::milliseconds dripEvery;  // each dripping stranger sends a byte this often
  int churners;                         // threads that connect and hang up without pause
};

constexpr Crowd kQuiet{"quiet: 500 idle + 48 dripping", 500, 48, std::chrono::milliseconds(25), 0};
constexpr Crowd kChurn{"churn: 3000 dripping + 4 churning", 0, 3000, std::chrono::milliseconds(1000), 4};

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
  if (code != CURLE_OK || status != 200)
    std::printf("  a request failed after %.0f ms: %s, status %ld\n", ms, curl_easy_strerror(code), status);
  return code == CURLE_OK && status == 200 ? ms : -ms;
}

// The CPU time the mirror's door has used so far (user and system), in ms; -1 when it cannot be
// read. The door is the mirror's main thread; the others prepare pictures and serve the program.
double DoorCpuMs(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const std::size_t end = text.rfind(')');  // the command's name may hold spaces
  if (end == std::string::npos) return -1;
  std::istringstream fields(text.substr(end + 2));
  std::string field;
  long long ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i)
    if (i >= 14) ticks += std::atoll(field.c_str());  // utime, stime
  return 1000.0 * static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// A connection to the port that does not wait for the handshake; -1 when no socket is to be had.
int ConnectSoon(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);  // EINPROGRESS, or refused
  return fd;
}

class Strangers {
 public:
  Strangers(const PictureMirror& mirror, const Crowd& crowd) : m_port(mirror.Port()), m_crowd(crowd) {
    for (int i = 0; i < crowd.idle; ++i) m_idle.push_back(mirror.Connect());
    for (int i = 0; i < crowd.drip; ++i) m_drip.push_back({ConnectSoon(m_port), 0});
    m_threads.emplace_back([this] { Drip(); });
    for (int i = 0; i < crowd.churners; ++i) m_threads.emplace_back([this] { Churn(); });
  }
  ~Strangers() {
    m_stop = true;
    for (std::thread& t : m_threads) t.join();
    for (int fd : m_idle) ::close(fd);
    for (const Dripping& d : m_drip) ::close(d.fd);
  }
  long Reconnects() const { return m_reconnects; }
  long Churned() const { return m_churned; }

 private:
  struct Dripping {
    int fd;
    std::size_t sent;
  };

  void Drip() {
    const std::string head = "GET http://x/ HTTP/1.1\r\nHost: x\r\nX-Slow: ";
    // The connections take their turns spread over the interval, as independent strangers would.
    const auto slice = std::chrono::nanoseconds(m_crowd.dripEvery) / std::max<std::size_t>(1, m_drip.size());
    auto next = bench::Clock::now();
    for (std::size_t turn = 0; !m_stop; ++turn) {
      Dripping& d = m_drip[turn % m_drip.size()];
      const char byte = d.sent < head.size() ? head[d.sent] : 's';
      if (::send(d.fd, &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1) {
        ++d.sent;
      } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != ENOTCONN) {
        // Closed by the door (its deadline, or evicted to make room): a stranger comes back.
        ::close(d.fd);
        d = {ConnectSoon(m_port), 0};
        ++m_reconnects;
      }
      next += slice;
      if (turn % 64 == 0) std::this_thread::sleep_until(next);
    }
  }

  void Churn() {
    while (!m_stop) {
      const int fd = ConnectSoon(m_port);
      if (fd >= 0) ::close(fd);
      ++m_churned;
    }
  }

  int m_port;
  Crowd m_crowd;
  std::vector<int> m_idle;
  std::vector<Dripping> m_drip;
  std::atomic<bool> m_stop{false};
  std::atomic<long> m_reconnects{0}, m_churned{0};
  std::vector<std::thread> m_threads;
};

// Rounds of the authorised GET alone and beside the crowd, alternating; false when one failed.
bool Measure(const Crowd& crowd, int rounds) {
  bench::Runs alone, beside, cpu;  // cpu: the door's, per cent of a core, while the crowd is at work
  long reconnects = 0, churned = 0;
  bool failed = false;
  PictureMirror mirror({.environment = {std::string("LUMASTRA_MIRROR_SECRET=") + kSecret}, .raw = true});
  const std::string proxy =
      "http://lumastra:" + std::string(kSecret) + "@127.0.0.1:" + std::to_string(mirror.Port());
  const std::string url = GetPictureAddress(1).str();
  TimedGet(url, proxy);  // the picture is made once, before anything is timed
  const auto timed = [&](bench::Runs& runs) {
    for (int i = 0; i < kRequestsPerRound && !failed; ++i) {
      const double ms = TimedGet(url, proxy);
      failed = ms < 0;
      runs.Add(std::abs(ms));
    }
  };
  for (int r = 0; r < rounds && !failed; ++r) {
    // The last round's strangers have gone and the mirror has closed their connections.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    timed(alone);
    Strangers strangers(mirror, crowd);
    std::this_thread::sleep_for(std::chrono::seconds(1));  // the strangers are in and at work
    const double cpuBefore = DoorCpuMs(mirror.Pid());
    const auto wallBefore = bench::Clock::now();
    timed(beside);
    std::this_thread::sleep_until(wallBefore +
                                  std::chrono::milliseconds(500));  // a window long enough to count
    cpu.Add(100 * (DoorCpuMs(mirror.Pid()) - cpuBefore) / bench::Ms(bench::Clock::now() - wallBefore));
    reconnects += strangers.Reconnects();
    churned += strangers.Churned();
  }
  std::printf("%s, %d rounds of %d authorised GETs each, alone and beside them\n", crowd.name, rounds,
              kRequestsPerRound);
  bench::PrintRuns("alone (floor)", alone);
  bench::PrintRatio("beside the strangers", beside, alone);
  bench::PrintRuns("the door's CPU beside them", cpu, "% of a core");
  if (crowd.churners || reconnects)
    std::printf("  the strangers came back %ld times and churned %ld connections\n", reconnects, churned);
  if (failed) std::printf("  a request failed or took over %ld s: stopped there\n", kTimeoutS);
  return !failed;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  // The crowd holds thousands of descriptors.
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0) {
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);
  }
  curl_global_init(CURL_GLOBAL_DEFAULT);
  for (const Crowd& crowd : {kQuiet, kChurn})
    if (!Measure(crowd, rounds)) break;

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
