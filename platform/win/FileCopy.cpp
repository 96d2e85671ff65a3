#include "platform/win/private/FileCopy.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/private/TestHooks.h"
#include "platform/win/Files.h"
#include "platform/win/private/FileCalls.h"
#include "platform/win/private/LastError.h"

// Copies in flight: CopyFileA, the temporaries it writes and the exit path's removal of them.

namespace platform::files {
namespace {

struct InFlight {
  std::uint64_t id;
  int dir;  // a descriptor of its own, or AT_FDCWD
  std::string name;
};

struct CopyState {
  std::mutex lock;
  std::vector<InFlight> copies;
  std::uint64_t lastId = 0;
  void (*beforeRename)() = nullptr;
};

// Never destroyed: a worker may be copying while the process ends.
CopyState& Copies() {
  static auto* state = new CopyState;
  return *state;
}

void CloseDir(int dir) {
  if (dir >= 0) ::close(dir);
}

// "<target>.XXXXXX", the temporaries' pattern: six of mkstemp's letters and digits.
constexpr std::size_t kSuffixLength = 6;
bool IsTemporaryOf(const std::string& candidate, const std::string& target) {
  if (candidate.size() != target.size() + 1 + kSuffixLength) return false;
  if (candidate.compare(0, target.size(), target) != 0 || candidate[target.size()] != '.') return false;
  return std::all_of(candidate.end() - kSuffixLength, candidate.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

// Creates the temporary beside the target, locked and recorded as in flight.
Fd CreateTemporary(const Target& target, std::uint64_t& id, std::string& name) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  for (int tries = 0; tries < 100; ++tries) {
    unsigned char random[kSuffixLength];
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return Fd();
    name = target.leaf + ".";
    for (unsigned char r : random) name += kAlphabet[r % (sizeof kAlphabet - 1)];
    CopyState& state = Copies();
    std::lock_guard guard(state.lock);
    Fd out(::openat(target.Dir(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out) {
      if (errno == EEXIST) continue;
      return Fd();
    }
    // Until the lock is held, another run's clean-up may take the new file for a killed run's
    // and remove it: then the name is no longer this file, and another is made.
    struct stat made {
    }, named{};
    if (::flock(out.get(), LOCK_EX) != 0 || ::fstat(out.get(), &made) != 0 ||
        ::fstatat(target.Dir(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        made.st_ino != named.st_ino || made.st_dev != named.st_dev) {
      continue;
    }
    const int dir = target.onDrive ? ::fcntl(target.Dir(), F_DUPFD_CLOEXEC, 0) : AT_FDCWD;
    if (target.onDrive && dir < 0) {
      ::unlinkat(target.Dir(), name.c_str(), 0);
      return Fd();
    }
    id = ++state.lastId;
    state.copies.push_back({id, dir, name});
    return out;
  }
  errno = EEXIST;
  return Fd();
}

// Forgets the copy; false when the exit path has removed its temporary meanwhile.
bool Forget(std::uint64_t id) {
  CopyState& state = Copies();
  const auto it =
      std::find_if(state.copies.begin(), state.copies.end(), [id](const InFlight& c) { return c.id == id; });
  if (it == state.copies.end()) return false;
  CloseDir(it->dir);
  state.copies.erase(it);
  return true;
}

// The bytes, inside the kernel where the file systems allow: a clone shares the blocks
// (btrfs, XFS), copy_file_range moves them without a trip through this process; the read/write
// loop is the last resort, and takes over from wherever the kernel's copy stopped.
bool CopyContents(int in, int out, off_t size) {
  if (::ioctl(out, FICLONE, in) == 0) return true;
  bool first = true;
  for (;;) {
    const ssize_t copied = ::copy_file_range(in, nullptr, out, nullptr, std::size_t{1} << 30, 0);
    if (copied > 0) {
      first = false;
      continue;
    }
    if (copied == 0 && !(first && size > 0)) return true;  // some file systems report 0 for "cannot"
    if (copied < 0 && errno == EINTR) continue;
    if (copied < 0 && errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
      return false;
    break;
  }
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t got = ::read(in, buffer.data(), buffer.size());
    if (got == 0) return true;
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(out, buffer.data() + done, static_cast<std::size_t>(got - done));
      if (put < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      done += put;
    }
  }
}

}  // namespace

void RemoveLeftoverTemporaries(const Target& target) {
  if (!target.onDrive) return;
  Fd listing(::openat(target.Dir(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!listing) return;
  DIR* d = ::fdopendir(listing.get());
  if (!d) return;
  listing.release();
  std::vector<std::string> leftovers;
  while (const dirent* e = ::readdir(d)) {
    if (IsTemporaryOf(e->d_name, target.leaf)) leftovers.emplace_back(e->d_name);
  }
  ::closedir(d);
  for (const auto& name : leftovers) {
    struct stat st {};
    if (::fstatat(target.Dir(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
      continue;
    Fd file(::openat(target.Dir(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (file && ::flock(file.get(), LOCK_EX | LOCK_NB) == 0) ::unlinkat(target.Dir(), name.c_str(), 0);
  }
}

}  // namespace platform::files

namespace platform {

using namespace files;

void RemoveCopiesInFlight() {
  CopyState& state = Copies();
  std::lock_guard guard(state.lock);
  for (const InFlight& copy : state.copies) {
    ::unlinkat(copy.dir, copy.name.c_str(), 0);
    CloseDir(copy.dir);
  }
  state.copies.clear();
}

namespace hooks {
void SetBeforeCopyRename(void (*hook)()) {
  CopyState& state = Copies();
  std::lock_guard guard(state.lock);
  state.beforeRename = hook;
}
}  // namespace hooks

}  // namespace platform

using namespace platform::files;

BOOL CopyFileA(LPCSTR existingFileName, LPCSTR newFileName, BOOL failIfExists) {
  Target from;
  Target to;
  if (!Resolve(existingFileName, from) || !Resolve(newFileName, to)) return Failed();
  // Non-blocking, so a named pipe in the source's place cannot hold the copy; only a plain file
  // is copied, since a pipe or a device could pour out bytes without end.
  Fd in(::openat(from.Dir(), from.leaf.c_str(),
                 O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | from.NoFollow()));
  if (!in) return Failed();
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) return Failed();
  if (!S_ISREG(st.st_mode)) {
    errno = EACCES;
    return Failed();
  }
  ::fcntl(in.get(), F_SETFL, ::fcntl(in.get(), F_GETFL) & ~O_NONBLOCK);

  RemoveLeftoverTemporaries(to);
  std::uint64_t id = 0;
  std::string temp;
  Fd out = CreateTemporary(to, id, temp);
  if (!out) return Failed();
  // The lock lives with the open file, so a second descriptor of it keeps the temporary claimed
  // after the writing one is closed, until it has its final name.
  Fd claim(::fcntl(out.get(), F_DUPFD_CLOEXEC, 0));
  bool ok = claim && CopyContents(in.get(), out.get(), st.st_size);
  int err = errno;
  // close() reports delayed write errors (NFS, quotas).
  if (::close(out.release()) != 0 && ok) {
    ok = false;
    err = errno;
  }

  CopyState& state = Copies();
  void (*hook)() = nullptr;
  {
    std::lock_guard guard(state.lock);
    hook = state.beforeRename;
  }
  if (ok && hook) hook();

  std::lock_guard guard(state.lock);
  if (!Forget(id)) {
    // The exit path removed the temporary: the copy ends here, and nothing of it stays.
    errno = ECANCELED;
    return Failed();
  }
  if (ok) {
    if (failIfExists) {
      // linkat() refuses an existing name, which gives the fail-if-exists rule without a race.
      ok = ::linkat(to.Dir(), temp.c_str(), to.Dir(), to.leaf.c_str(), 0) == 0;
    } else {
      // A rename replaces a link at the target's name itself, never the file it points to.
      ok = Timed(FileCall::rename,
                 [&] { return ::renameat(to.Dir(), temp.c_str(), to.Dir(), to.leaf.c_str()); }) == 0;
    }
    err = errno;
  }
  if (!ok || failIfExists) ::unlinkat(to.Dir(), temp.c_str(), 0);
  if (!ok) {
    errno = err;
    SetErrorFromErrno();
    if (failIfExists && GetLastError() == ERROR_ALREADY_EXISTS) SetLastError(ERROR_FILE_EXISTS);
    return FALSE;
  }
  return TRUE;
}
