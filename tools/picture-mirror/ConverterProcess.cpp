#include "tools/picture-mirror/ConverterProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include "facts/PictureLimits.h"
#include "tools/picture-mirror/ConverterProtocol.h"

extern char** environ;

namespace mirror {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The converter gives up by itself at the deadline; one still running this long after it is
// killed.
constexpr auto kKillAfter = 1s;
// How often a conversion looks at its cancel while the converter works.
constexpr auto kLook = 20ms;

class Fd {
 public:
  explicit Fd(int fd = -1) : m_fd(fd) {}
  ~Fd() { Reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int Get() const { return m_fd; }
  void Reset(int fd = -1) {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = fd;
  }

 private:
  int m_fd;
};

// A copy of fd numbered above the converter's own descriptors, so that placing those (dup2) never
// overwrites one not placed yet. Closed on exec, as every descriptor of the mirror's.
int AboveConverters(int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, kReasonDescriptor + 1); }

bool Pipe(Fd* read, Fd* write) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return false;
  read->Reset(AboveConverters(ends[0]));
  write->Reset(AboveConverters(ends[1]));
  ::close(ends[0]);
  ::close(ends[1]);
  return read->Get() >= 0 && write->Get() >= 0;
}

// The memory slots that all the converters share, made at the first conversion, and which of them
// are taken. Never destroyed: a converter may still run when the mirror ends.
class Slots {
 public:
  static Slots& Get() {
    static Slots* slots = new Slots;
    return *slots;
  }
  int Fd() const { return m_fd; }
  // A free slot, or -1.
  int Take() {
    if (!m_slots) return -1;
    std::lock_guard lock(m_mutex);
    for (int i = 0; i < kMemorySlots; ++i)
      if (!m_taken[i]) {
        m_taken[i] = true;
        return i;
      }
    return -1;
  }
  // Once its converter has ended: what it held is free, however it ended.
  void Give(int slot) {
    m_slots->held[slot] = 0;
    std::lock_guard lock(m_mutex);
    m_taken[slot] = false;
  }

 private:
  Slots() {
    const int fd = ::memfd_create("picture-mirror-memory", MFD_CLOEXEC);
    if (fd < 0) return;
    void* slots = MAP_FAILED;
    if (::ftruncate(fd, sizeof(MemorySlots)) == 0)
      slots = ::mmap(nullptr, sizeof(MemorySlots), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    m_fd = slots == MAP_FAILED ? -1 : AboveConverters(fd);
    ::close(fd);
    if (m_fd >= 0) m_slots = static_cast<MemorySlots*>(slots);
  }

  int m_fd = -1;
  MemorySlots* m_slots = nullptr;  // zeros, as a new memfd is
  std::mutex m_mutex;
  bool m_taken[kMemorySlots] = {};
};

class SlotTaken {
 public:
  SlotTaken() : m_slot(Slots::Get().Take()) {}
  ~SlotTaken() {
    if (m_slot >= 0) Slots::Get().Give(m_slot);
  }
  SlotTaken(const SlotTaken&) = delete;
  SlotTaken& operator=(const SlotTaken&) = delete;
  int Slot() const { return m_slot; }

 private:
  int m_slot;
};

// Starts the converter on its descriptors, its signals as a new program's; its pid, or -1 with why.
pid_t Spawn(int picture, int jpeg, int reason, int slot, Clock::time_point deadline, std::string* why) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  std::vector<std::string> args = {ConverterPath(),
                                   "--slot",
                                   std::to_string(slot),
                                   "--deadline-ms",
                                   std::to_string(std::max<long long>(0, left)),
                                   "--parent",
                                   std::to_string(::getpid())};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, picture, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, jpeg, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, Slots::Get().Fd(), kSlotsDescriptor);
  posix_spawn_file_actions_adddup2(&actions, reason, kReasonDescriptor);
  posix_spawn_file_actions_addclosefrom_np(&actions, kReasonDescriptor + 1);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  const int failed = ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (failed) {
    *why = std::string("the converter cannot start: ") + std::strerror(failed);
    return -1;
  }
  return pid;
}

std::string Ended(int status) {
  if (WIFSIGNALED(status)) {
    const int signal = WTERMSIG(status);
    const char* name = ::sigabbrev_np(signal);
    return "the converter ended: signal " + std::to_string(signal) +
           (name ? std::string(" (SIG") + name + ")" : "");
  }
  return "the converter ended: exit code " + std::to_string(WEXITSTATUS(status));
}

}  // namespace

const std::string& ConverterPath() {
  static const std::string path = [] {
    char self[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof self) return std::string(kConverterName);
    const std::string exe(self, static_cast<std::size_t>(length));
    return exe.substr(0, exe.rfind('/') + 1) + kConverterName;
  }();
  return path;
}

std::shared_ptr<const std::string> ConvertInProcessOfItsOwn(int pictureFd, Clock::time_point deadline,
                                                            const std::atomic<bool>& cancel,
                                                            std::string* why) {
  const SlotTaken slot;
  Fd picture(AboveConverters(pictureFd)), jpegRead, jpegWrite, reasonRead, reasonWrite;
  if (slot.Slot() < 0) {
    *why = "no share of the memory budget for the converter";
    return nullptr;
  }
  if (picture.Get() < 0 || !Pipe(&jpegRead, &jpegWrite) || !Pipe(&reasonRead, &reasonWrite)) {
    *why = std::string("the converter cannot start: ") + std::strerror(errno);
    return nullptr;
  }
  // A JPEG served as it is comes back at the file's size: room for it at once, which takes no
  // memory before it is written.
  auto jpeg = std::make_shared<std::string>();
  struct stat st {};
  if (::fstat(pictureFd, &st) == 0 && st.st_size > 0)
    jpeg->reserve(static_cast<std::size_t>(std::min<std::uint64_t>(st.st_size, facts::kMaxPictureFileBytes)));
  std::vector<char> buffer(std::size_t{256} << 10);

  const pid_t pid = Spawn(picture.Get(), jpegWrite.Get(), reasonWrite.Get(), slot.Slot(), deadline, why);
  if (pid < 0) return nullptr;
  picture.Reset();
  jpegWrite.Reset();
  reasonWrite.Reset();
  ::fcntl(jpegRead.Get(), F_SETPIPE_SZ, 1 << 20);  // fewer wake-ups for a large JPEG

  const Clock::time_point killAt =
      deadline < Clock::time_point::max() - kKillAfter ? deadline + kKillAfter : deadline;
  enum class Stop { None, Cancelled, Late, TooLarge, NoMemory, Unreadable } stop = Stop::None;
  auto stopNow = [&] {
    if (stop == Stop::None && cancel) stop = Stop::Cancelled;
    if (stop == Stop::None && Clock::now() >= killAt) stop = Stop::Late;
    return stop != Stop::None;
  };
  std::string reason;
  pollfd ends[2] = {{jpegRead.Get(), POLLIN, 0}, {reasonRead.Get(), POLLIN, 0}};
  while ((ends[0].fd >= 0 || ends[1].fd >= 0) && !stopNow()) {
    // Never below 0, which poll takes as no timeout at all: killAt may pass since stopNow looked.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(
        std::clamp<Clock::duration>(killAt - Clock::now(), Clock::duration::zero(), kLook));
    if (::poll(ends, 2, static_cast<int>(wait.count())) < 0 && errno != EINTR) stop = Stop::Unreadable;
    for (pollfd& end : ends) {
      if (end.fd < 0 || !end.revents) continue;
      const ssize_t got = ::read(end.fd, buffer.data(), buffer.size());
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        end.fd = -1;  // its end, or the converter's
        continue;
      }
      const auto n = static_cast<std::size_t>(got);
      if (&end == &ends[1]) {
        reason.append(buffer.data(), std::min(n, kMaxReasonBytes - std::min(kMaxReasonBytes, reason.size())));
      } else if (jpeg->size() + n > facts::kMaxPictureFileBytes) {
        stop = Stop::TooLarge;
      } else {
        try {
          jpeg->append(buffer.data(), n);
        } catch (const std::bad_alloc&) {
          stop = Stop::NoMemory;
        }
      }
    }
  }
  // Reaped whatever its end: a converter that closed its pipes is ending, one that did not is
  // killed.
  int status = 0;
  bool reaped = false;
  for (bool killed = false; !reaped;) {
    if (!killed && (stop != Stop::None || stopNow())) {
      ::kill(pid, SIGKILL);
      killed = true;
    }
    const pid_t ended = ::waitpid(pid, &status, killed ? 0 : WNOHANG);
    reaped = ended == pid;
    if (ended < 0 && errno != EINTR) break;
    if (ended == 0) std::this_thread::sleep_for(5ms);
  }
  switch (stop) {
    case Stop::Cancelled:
      *why = "given up";
      return nullptr;
    case Stop::Late:
      *why = "took too long to prepare";
      return nullptr;
    case Stop::TooLarge:
      *why = "its JPEG would be over the file ceiling";
      return nullptr;
    case Stop::NoMemory:
      *why = "not enough memory";
      return nullptr;
    case Stop::Unreadable:
      *why = "the converter cannot be read";
      return nullptr;
    case Stop::None:
      break;
  }
  if (!reaped) {
    *why = "the converter's end is unknown";
    return nullptr;
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == kConverted) {
    if (jpeg->empty()) *why = "the converter gave no picture";
    return jpeg->empty() ? nullptr : jpeg;
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == kRefused) {
    *why = reason.substr(0, reason.find('\n'));
    if (why->empty()) *why = "refused by the converter";
    return nullptr;
  }
  *why = Ended(status);
  return nullptr;
}

}  // namespace mirror
