// picture-converter: one picture of a person's, read from standard input, converted as the mirror
// serves it (PictureConverter.h) and written on standard output; the mirror starts one for each
// picture (ConverterProtocol.h). Run by hand it reads and writes the same and says why it refused
// on standard error:
//   picture-converter [--slot N --deadline-ms MS --parent PID] < picture > picture.jpg

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "tools/picture-mirror/ConverterProtocol.h"
#include "tools/picture-mirror/PictureBudget.h"
#include "tools/picture-mirror/PictureConverter.h"
#include "tools/picture-mirror/PictureWalk.h"

namespace {

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t wrote = ::write(fd, data, size);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    data += wrote;
    size -= static_cast<std::size_t>(wrote);
  }
  return true;
}

// Nothing to tidy at the end: what the process holds goes with it, and libvips's threads need not
// be stopped one by one.
[[noreturn]] void End(mirror::ConverterExit code) { ::_exit(code); }

[[noreturn]] void Refuse(std::string why) {
  why = why.substr(0, mirror::kMaxReasonBytes - 1) + "\n";
  // Started by the mirror: its pipe; by hand: standard error.
  if (!WriteAll(mirror::kReasonDescriptor, why.data(), why.size()))
    WriteAll(STDERR_FILENO, why.data(), why.size());
  End(mirror::kRefused);
}

long long Number(const char* text) {
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(text, &end, 10);
  return errno == 0 && end != text && *end == '\0' ? value : -1;
}

}  // namespace

int main(int argc, char** argv) {
  // Never on after the mirror: the kernel ends it with the mirror's thread that started it, and
  // a mirror gone before this was asked for is seen by the parent it leaves.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  long long slot = -1, deadlineMs = -1, parent = -1;
  for (int i = 1; i + 1 < argc; i += 2) {
    const long long value = Number(argv[i + 1]);
    if (std::strcmp(argv[i], "--slot") == 0) slot = value;
    if (std::strcmp(argv[i], "--deadline-ms") == 0) deadlineMs = value;
    if (std::strcmp(argv[i], "--parent") == 0) parent = value;
  }
  if (parent >= 0 && ::getppid() != parent) End(mirror::kRefused);
  if (slot >= 0 && !mirror::ShareMemoryWithOtherProcesses(mirror::kSlotsDescriptor, static_cast<int>(slot)))
    Refuse("the converter has no share of the memory budget");
  mirror::ConvertBudget budget;
  if (deadlineMs >= 0)
    budget.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadlineMs);

  std::string why;
  std::shared_ptr<const std::string> jpeg;
  try {
    auto bytes = std::make_shared<std::string>();
    if (!mirror::ReadPicture(STDIN_FILENO, bytes.get(), &why)) Refuse(why);
    jpeg = mirror::ConvertPicture(std::move(bytes), &why, budget);
  } catch (const std::bad_alloc&) {
    // A picture the memory of the moment cannot hold is passed over like any other bad file.
    Refuse("not enough memory");
  }
  if (!jpeg) Refuse(why);
  if (!WriteAll(STDOUT_FILENO, jpeg->data(), jpeg->size()))
    Refuse(std::string("cannot write the picture: ") + std::strerror(errno));
  End(mirror::kConverted);
}
