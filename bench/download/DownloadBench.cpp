// One large body (64 MiB by default, or the byte count given as the first argument) fetched by the
// download worker through tools/picture-mirror, and by the curl command through the same mirror
// in the same run. The worker's time runs from its start to its WM_PICTURE_READY, so it includes
// the copy to the display file; that copy is also timed on its own.

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fetch/DownloadWorker.h"
#include "fetch/PictureTable.h"
#include "platform/testing/MessageQueueWindow.h"
#include "platform/win/Files.h"
#include "platform/win/Handles.h"
#include "shell/LumastraApp.h"
#include "tests/support/Mirror.h"

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kIndex = 5;
constexpr int kRounds = 5;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

long long SizeOf(const fs::path& path) {
  std::error_code error;
  const auto size = fs::file_size(path, error);
  return error ? -1 : static_cast<long long>(size);
}

// Returns the seconds the worker took, or a negative number when it did not post.
double TimeWorker(double& copySeconds) {
  platform::MessageQueueWindow window;
  const auto start = Clock::now();
  StartDownloadWorker(window.Handle(), kIndex);
  const auto message = window.Wait(std::chrono::minutes(5));
  const auto end = Clock::now();
  if (!message || message->wParam != static_cast<WPARAM>(kIndex)) return -1;
  const auto copyStart = Clock::now();
  theApp.CopyDownloadToDisplay();
  copySeconds = Seconds(Clock::now() - copyStart);
  return Seconds(end - start);
}

double TimeCurl(const std::string& output) {
  const std::string url = GetPictureAddress(kIndex).str();
  std::vector<std::string> args = {"curl",     "--silent", "--show-error", "--user-agent",
                                   "Lumastra", "--output", output,         url};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const auto start = Clock::now();
  pid_t pid = 0;
  if (::posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  const auto end = Clock::now();
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? Seconds(end - start) : -1;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const long long bytes = argc > 1 ? std::atoll(argv[1]) : 64LL << 20;
  std::string pattern = (fs::temp_directory_path() / "lumastra-bench-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return 1;
  const fs::path scratch = pattern;
  ::setenv("XDG_CACHE_HOME", scratch.c_str(), 1);

  int result = 0;
  {
    PictureMirror mirror({.scenario = std::to_string(kIndex) + " big " + std::to_string(bytes) + "\n"});
    ::setenv("http_proxy", mirror.ProxyUrl().c_str(), 1);
    ::setenv("https_proxy", mirror.ProxyUrl().c_str(), 1);
    const fs::path curlOutput = scratch / "curl-body";
    const fs::path download = platform::NativePath("C:\\temp\\Lum-net.jpg");

    std::printf("body: %lld bytes from %s through the picture mirror on 127.0.0.1:%d\n", bytes,
                GetPictureAddress(kIndex).str().c_str(), mirror.Port());
    std::vector<double> worker, copy, curl;
    for (int round = 1; round <= kRounds; ++round) {
      double copySeconds = 0;
      const double w = TimeWorker(copySeconds);
      const long long workerBytes = SizeOf(download);
      const double c = TimeCurl(curlOutput.string());
      const long long curlBytes = SizeOf(curlOutput);
      std::printf(
          "round %d: worker %.3f s (%lld bytes; its copy to the display file alone %.3f s), curl %.3f s "
          "(%lld bytes)\n",
          round, w, workerBytes, copySeconds, c, curlBytes);
      if (w < 0 || c < 0 || workerBytes != bytes || curlBytes != bytes) {
        std::printf("round %d did not fetch the whole body\n", round);
        result = 1;
        break;
      }
      worker.push_back(w);
      copy.push_back(copySeconds);
      curl.push_back(c);
    }
    if (result == 0) {
      const double w = Median(worker), k = Median(copy), c = Median(curl);
      std::printf("median: worker %.3f s (%.1f MiB/s), curl %.3f s (%.1f MiB/s)\n", w, bytes / w / 1048576.0,
                  c, bytes / c / 1048576.0);
      std::printf("ratio worker/curl: %.2f; without the worker's copy to the display file: %.2f\n", w / c,
                  (w - k) / c);
    }
  }
  std::error_code ignored;
  fs::remove_all(scratch, ignored);
  return result;
}
