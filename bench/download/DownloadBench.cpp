// "Body to a complete display file": a body of 5, 50 and 200 MiB (or only the byte count the first
// argument gives) fetched by the download worker through tools/picture-mirror, from its start to
// its WM_PICTURE_READY, so the making of the display file is included; against the floor, the
// curl command writing the same address to a new file through the same mirror. The two alternate,
// round by round (the second argument gives the rounds, 21 unless told, so that the 90th percentile
// is the 19th of 21, not the slowest round; one round of each before them settles the caches and is
// not counted), on the four processors that were idlest when it started. Besides, each file-system
// call of the worker that empties, replaces or removes a picture file, timed as the worker makes
// it, against the same call on an empty file in the same folder, measured after each round. Every
// figure is printed with its median, 90th percentile and minimum and as a ratio to its floor.
// Measures; asserts nothing.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "bench/BenchStats.h"
#include "fetch/DownloadWorker.h"
#include "fetch/PictureTable.h"
#include "platform/inet/InternetSession.h"
#include "platform/testing/FileCallSeam.h"
#include "platform/testing/MessageQueueWindow.h"
#include "platform/win/Files.h"
#include "platform/win/Handles.h"
#include "shell/LumastraApp.h"
#include "tests/support/Mirror.h"
#include "tools/picture-mirror/SamplePicture.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kIndex = 5;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

using platform::testing::FileCall;
const char* NameOf(FileCall call) {
  switch (call) {
    case FileCall::truncate:
      return "truncation";
    case FileCall::unlink:
      return "unlink";
    case FileCall::create:
      return "creation";
    case FileCall::rename:
      return "rename";
    case FileCall::link:
      return "link";
  }
  return "?";
}

// The worker's file-system calls, in milliseconds, by kind; the observer runs on its thread.
std::mutex g_callsLock;
std::map<FileCall, bench::Runs> g_calls;
void RecordCall(FileCall call, Clock::duration took) {
  std::lock_guard guard(g_callsLock);
  g_calls[call].Add(bench::Ms(took));
}

// The floor of each call: the same call on an empty file in the folder of the picture files.
void TimeCallsOnAnEmptyFile(const fs::path& dir, std::map<FileCall, bench::Runs>& floor) {
  const fs::path a = dir / "floor-a", b = dir / "floor-b";
  auto timed = [&](FileCall call, auto&& body) {
    const auto start = Clock::now();
    body();
    floor[call].Add(bench::Ms(Clock::now() - start));
  };
  int fd = -1;
  timed(FileCall::create, [&] { fd = ::open(a.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600); });
  timed(FileCall::truncate, [&] { (void)::ftruncate(fd, 0); });
  ::close(fd);
  timed(FileCall::link, [&] { (void)::link(a.c_str(), b.c_str()); });
  ::close(::open(a.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
  timed(FileCall::rename, [&] { (void)::rename(b.c_str(), a.c_str()); });
  timed(FileCall::unlink, [&] { (void)::unlink(a.c_str()); });
}

long long SizeOf(const fs::path& path) {
  std::error_code error;
  const auto size = fs::file_size(path, error);
  return error ? -1 : static_cast<long long>(size);
}

// A whole JPEG (one of the mirror's own sample pictures), then bytes that no layer can compress or
// guess, written once. The mirror decodes the picture to check it, as every JPEG it serves as it is,
// and the decoder stops at the picture's end: the file goes out as it is. (With the header alone
// before the noise, the check found the noise damaged data and the mirror served the picture made
// again, 9.5 KB.)
bool WriteBody(const fs::path& path, long long bytes) {
  std::ofstream out(path, std::ios::binary);
  const std::string head = mirror::EncodeSamplePicture(1);
  out << head;
  std::vector<std::uint64_t> block(1 << 13);
  std::uint64_t x = 0x9E3779B97F4A7C15ull;
  for (long long left = bytes - static_cast<long long>(head.size()); left > 0 && out;) {
    for (auto& word : block) {
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      word = x;
    }
    const long long n = std::min<long long>(left, static_cast<long long>(block.size() * sizeof block[0]));
    out.write(reinterpret_cast<const char*>(block.data()), n);
    left -= n;
  }
  return static_cast<bool>(out);
}

bool SameBytes(const fs::path& a, const fs::path& b) {
  std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
  std::vector<char> p(1 << 20), q(1 << 20);
  while (x && y) {
    x.read(p.data(), static_cast<std::streamsize>(p.size()));
    y.read(q.data(), static_cast<std::streamsize>(q.size()));
    if (x.gcount() != y.gcount() || !std::equal(p.begin(), p.begin() + x.gcount(), q.begin())) return false;
  }
  return x.eof() && y.eof();
}

// Seconds from the worker's start to its post, or a negative number when it did not post.
double TimeWorker() {
  platform::testing::MessageQueueWindow window;
  const auto start = Clock::now();
  StartDownloadWorker(window.Handle(), kIndex);
  const auto message = window.Wait(std::chrono::minutes(5));
  const auto end = Clock::now();
  if (!message || message->wParam != static_cast<WPARAM>(kIndex)) return -1;
  return Seconds(end - start);
}

// The worker's reads on their own, 1024 bytes at a time, with nothing written: the internet layer.
double TimeReads(long long& got) {
  got = 0;
  const auto start = Clock::now();
  try {
    CInternetSession session;
    auto file = session.OpenURL(GetPictureAddress(kIndex), 1, INTERNET_FLAG_TRANSFER_BINARY);
    char buffer[1024];
    while (const UINT n = file->Read(buffer, sizeof(buffer))) got += n;
  } catch (...) {
    return -1;
  }
  return Seconds(Clock::now() - start);
}

// The worker's last step again, on its own: how much of its time the copy takes.
double TimeCopy() {
  const auto start = Clock::now();
  theApp.CopyDownloadToDisplay();
  return Seconds(Clock::now() - start);
}

// Into a new file each time: curl at its best, the floor.
double TimeCurl(const std::string& proxy, const std::string& output) {
  std::error_code ignored;
  fs::remove(output, ignored);
  const std::string url = GetPictureAddress(kIndex).str();
  const bench::ChildResult run = bench::RunChild({"curl", "--silent", "--show-error", "--proxy", proxy,
                                                  "--user-agent", "Lumastra", "--output", output, url});
  return run.ok ? run.ms / 1000 : -1;
}

// One body size: rounds of the worker and curl, alternating. False when a round went wrong.
bool RunSize(long long bytes, int rounds, const fs::path& scratch) {
  const fs::path pictures = scratch / "pictures";
  fs::create_directories(pictures);
  const fs::path body = pictures / "body.jpg";  // the only file, so every index gets it
  if (!WriteBody(body, bytes)) {
    std::printf("cannot write the %lld-byte body\n", bytes);
    return false;
  }
  PictureMirror mirror({.dir = pictures.string()});
  UseMirrorAsProxy(mirror);
  const fs::path curlOutput = scratch / "curl-body";
  const fs::path display = platform::NativePath("C:\\temp\\Lum-gif.jpg");

  std::printf(
      "\nbody to a complete display file: %lld bytes (%lld MiB) through the picture mirror on 127.0.0.1:%d\n",
      bytes, bytes >> 20, mirror.Port());
  bench::Runs worker, curl, copy, reads;
  std::map<FileCall, bench::Runs> floor;
  {
    std::lock_guard guard(g_callsLock);
    g_calls.clear();
  }
  bool ok = true;
  // Not counted: the mirror's first reads of the body and both clients' first connections.
  TimeWorker();
  TimeCurl(mirror.ProxyUrl(), curlOutput.string());
  for (int round = 1; round <= rounds && ok; ++round) {
    // Each goes first in every other round, so neither always finds the caches as the other
    // left them.
    double w = 0, c = 0;
    platform::testing::SetFileCallObserver(&RecordCall);
    if (round % 2) {
      w = TimeWorker();
      c = TimeCurl(mirror.ProxyUrl(), curlOutput.string());
    } else {
      c = TimeCurl(mirror.ProxyUrl(), curlOutput.string());
      w = TimeWorker();
    }
    platform::testing::SetFileCallObserver(nullptr);
    TimeCallsOnAnEmptyFile(display.parent_path(), floor);
    const double k = TimeCopy();
    long long readBytes = 0;
    const double r = TimeReads(readBytes);
    const long long workerBytes = SizeOf(display), curlBytes = SizeOf(curlOutput);
    std::printf(
        "  round %d: worker %.3f s, curl %.3f s, ratio %.2f; on their own: the making of the display file "
        "%.3f s, the reads %.3f s\n",
        round, w, c, w / c, k, r);
    if (w < 0 || c < 0 || r < 0 || workerBytes != bytes || curlBytes != bytes || readBytes != bytes) {
      std::printf("round %d did not fetch the whole body (display file %lld bytes, curl %lld)\n", round,
                  workerBytes, curlBytes);
      ok = false;
    }
    worker.Add(w * 1000);
    curl.Add(c * 1000);
    copy.Add(k * 1000);
    reads.Add(r * 1000);
  }
  if (ok && !SameBytes(display, body)) {
    std::printf("the display file differs from the body served\n");
    ok = false;
  }
  if (!ok) return false;
  bench::PrintRuns("floor: curl --output a new file", curl);
  bench::PrintRatio("worker: request to complete display file / curl", worker, curl);
  std::printf(
      "  on their own, against curl's median: the making of the display file %.2f, the session's 1 KiB reads "
      "with nothing written %.2f\n",
      copy.Median() / curl.Median(), reads.Median() / curl.Median());
  std::printf("  the worker's file-system calls, each against the same call on an empty file:\n");
  std::lock_guard guard(g_callsLock);
  for (const auto& [call, runs] : g_calls) {
    const std::string what =
        std::string(NameOf(call)) + " (" + std::to_string(runs.values.size()) + " calls)";
    bench::PrintRuns((std::string("floor: ") + NameOf(call) + " of an empty file").c_str(), floor[call]);
    bench::PrintRatio(what.c_str(), runs, floor[call]);
  }
  std::error_code ignored;
  fs::remove(body, ignored);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::vector<long long> sizes = {5LL << 20, 50LL << 20, 200LL << 20};
  if (argc > 1) sizes = {std::atoll(argv[1])};
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 21;
  bench::PinToQuietProcessors(4);
  std::string pattern = (fs::temp_directory_path() / "lumastra-bench-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return 1;
  const fs::path scratch = pattern;
  ::setenv("XDG_CACHE_HOME", scratch.c_str(), 1);
  int result = 0;
  for (const long long bytes : sizes) {
    if (!RunSize(bytes, rounds, scratch)) {
      result = 1;
      break;
    }
  }
  std::error_code ignored;
  fs::remove_all(scratch, ignored);
  return result;
}
