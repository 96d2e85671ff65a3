// "Body to a complete display file": one large body (200 MiB unless the first argument gives the
// byte count) fetched by the download worker through tools/picture-mirror, from its start to its
// WM_PICTURE_READY, so the copy to the display file is included; against the floor, the curl
// command writing the same address to a file through the same mirror. The two alternate, round by
// round (the second argument gives the rounds, 7 unless told), and the figures are printed with
// their median and minimum and as ratios to curl's. Measures; asserts nothing.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchStats.h"
#include "fetch/DownloadWorker.h"
#include "fetch/PictureTable.h"
#include "platform/inet/InternetSession.h"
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

long long SizeOf(const fs::path& path) {
  std::error_code error;
  const auto size = fs::file_size(path, error);
  return error ? -1 : static_cast<long long>(size);
}

// A JPEG's header up to its first scan: what the mirror reads of a JPEG before it serves it as it
// is (one of its own sample pictures').
std::string JpegHead() {
  const std::string jpeg = mirror::EncodeSamplePicture(1);
  const std::size_t scan = jpeg.find("\xFF\xDA");
  const std::size_t length =
      (static_cast<unsigned char>(jpeg[scan + 2]) << 8) | static_cast<unsigned char>(jpeg[scan + 3]);
  return jpeg.substr(0, scan + 2 + length);
}

// A JPEG's header, then bytes that no layer can compress or guess, written once; the mirror serves
// the file as it is.
bool WriteBody(const fs::path& path, long long bytes) {
  std::ofstream out(path, std::ios::binary);
  const std::string head = JpegHead();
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
  platform::MessageQueueWindow window;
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

}  // namespace

int main(int argc, char** argv) {
  const long long bytes = argc > 1 ? std::atoll(argv[1]) : 200LL << 20;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
  std::string pattern = (fs::temp_directory_path() / "lumastra-bench-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return 1;
  const fs::path scratch = pattern;
  ::setenv("XDG_CACHE_HOME", scratch.c_str(), 1);
  const fs::path pictures = scratch / "pictures";
  fs::create_directories(pictures);
  const fs::path body = pictures / "body.jpg";  // the only file, so every index gets it

  int result = 0;
  if (!WriteBody(body, bytes)) {
    std::printf("cannot write the %lld-byte body\n", bytes);
    result = 1;
  } else {
    PictureMirror mirror({.dir = pictures.string()});
    UseMirrorAsProxy(mirror);
    const fs::path curlOutput = scratch / "curl-body";
    const fs::path display = platform::NativePath("C:\\temp\\Lum-gif.jpg");

    std::printf(
        "body to a complete display file: %lld bytes from %s through the picture mirror on 127.0.0.1:%d\n",
        bytes, GetPictureAddress(kIndex).str().c_str(), mirror.Port());
    bench::Runs worker, curl, copy, reads;
    for (int round = 1; round <= rounds && result == 0; ++round) {
      // Each goes first in every other round, so neither always finds the caches as the other
      // left them.
      double w = 0, c = 0;
      if (round % 2) {
        w = TimeWorker();
        c = TimeCurl(mirror.ProxyUrl(), curlOutput.string());
      } else {
        c = TimeCurl(mirror.ProxyUrl(), curlOutput.string());
        w = TimeWorker();
      }
      const double k = TimeCopy();
      long long readBytes = 0;
      const double r = TimeReads(readBytes);
      const long long workerBytes = SizeOf(display), curlBytes = SizeOf(curlOutput);
      std::printf(
          "round %d: worker %.3f s, curl %.3f s, ratio %.2f; on their own: the copy %.3f s, the reads %.3f "
          "s\n",
          round, w, c, w / c, k, r);
      if (w < 0 || c < 0 || r < 0 || workerBytes != bytes || curlBytes != bytes || readBytes != bytes) {
        std::printf("round %d did not fetch the whole body (display file %lld bytes, curl %lld)\n", round,
                    workerBytes, curlBytes);
        result = 1;
      }
      worker.Add(w);
      curl.Add(c);
      copy.Add(k);
      reads.Add(r);
    }
    if (result == 0 && !SameBytes(display, body)) {
      std::printf("the display file differs from the body served\n");
      result = 1;
    }
    if (result == 0) {
      const double wm = worker.Median(), cm = curl.Median(), wn = worker.Min(), cn = curl.Min();
      std::printf("worker: median %.3f s (%.0f MiB/s), min %.3f s\n", wm, bytes / wm / 1048576.0, wn);
      std::printf("curl:   median %.3f s (%.0f MiB/s), min %.3f s\n", cm, bytes / cm / 1048576.0, cn);
      std::printf("ratio to curl: median %.2f, min %.2f\n", wm / cm, wn / cn);
      std::printf(
          "on their own, medians: the copy to the display file %.3f s; the session's 1 KiB reads with "
          "nothing written %.3f s (%.2f of curl)\n",
          copy.Median(), reads.Median(), reads.Median() / cm);
    }
  }
  std::error_code ignored;
  fs::remove_all(scratch, ignored);
  return result;
}
