#include "platform/win/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/testing/CopySeam.h"
#include "platform/testing/FileCallSeam.h"
#include "platform/win/private/Fd.h"

namespace {

using platform::Fd;

thread_local DWORD t_lastError = ERROR_SUCCESS;

void SetErrorFromErrno() {
  switch (errno) {
    case ENOENT:
      t_lastError = ERROR_FILE_NOT_FOUND;
      break;
    case ENOTDIR:
      t_lastError = ERROR_PATH_NOT_FOUND;
      break;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ELOOP:
    case EROFS:
      t_lastError = ERROR_ACCESS_DENIED;
      break;
    case EEXIST:
      t_lastError = ERROR_ALREADY_EXISTS;
      break;
    default:
      t_lastError = 0x1F;
      break;  // a general failure
  }
}

BOOL Failed() {
  SetErrorFromErrno();
  return FALSE;
}

using platform::testing::FileCall;
std::atomic<platform::testing::FileCallObserver> g_fileCallObserver{nullptr};

// Runs one file-system call, and tells the observer (benchmarks only) how long it took.
template <class Call>
int Timed(FileCall what, Call call) {
  const auto observer = g_fileCallObserver.load(std::memory_order_relaxed);
  if (!observer) return call();
  const auto start = std::chrono::steady_clock::now();
  const int result = call();
  const int saved = errno;
  observer(what, std::chrono::steady_clock::now() - start);
  errno = saved;
  return result;
}

std::string CacheHome() {
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && xdg[0] == '/') return xdg;
  if (const char* home = std::getenv("HOME"); home && home[0] == '/') return std::string(home) + "/.cache";
  // The reentrant lookup: a worker and the user-interface thread may map a name at the same time.
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
      found->pw_dir[0] == '/') {
    return std::string(found->pw_dir) + "/.cache";
  }
  return "//.cache";
}

std::string DriveRootPath() { return CacheHome() + "/lumastra/drive_c"; }

// mkdir -p for a cache home that does not exist yet.
void MakeDirectories(const std::string& path) {
  std::size_t pos = 0;
  while (pos != std::string::npos) {
    pos = path.find('/', pos + 1);
    const std::string partial = path.substr(0, pos);
    if (!partial.empty()) ::mkdir(partial.c_str(), 0755);
  }
}

// Anyone else who could write in a directory of the drive could swap the program's fixed names
// in it for links, or the directory itself for another.
bool IsPrivateDirectory(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 0022) == 0;
}

enum class Walk { kOk, kMissing, kRefused };

// Opens the directory `name` inside dir without following a link, making it first (mode 0700,
// never changed afterwards) when asked and missing. kMissing when it is not there; kRefused when
// something else stands there: a link, a file, another user's directory, one others may write.
Walk OpenPrivateDirectory(int dir, const std::string& name, bool create, Fd& result) {
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  Fd fd(::openat(dir, name.c_str(), kFlags));
  if (!fd && errno == ENOENT && create) {
    if (::mkdirat(dir, name.c_str(), 0700) == 0 || errno == EEXIST)
      fd = Fd(::openat(dir, name.c_str(), kFlags));
  }
  if (!fd) {
    if (errno == ENOENT) return Walk::kMissing;
    errno = ENOTDIR;
    return Walk::kRefused;
  }
  if (!IsPrivateDirectory(fd.get())) {
    errno = ENOTDIR;
    return Walk::kRefused;
  }
  result = std::move(fd);
  return Walk::kOk;
}

// The drive's root, reached from the cache home through lumastra/ and drive_c/, each checked
// on the open directory. The cache home itself is the user's setting (it may be a link, or shared
// with others): nothing below it is trusted unchecked.
Fd OpenDriveRoot() {
  // Read the environment every time: tests move XDG_CACHE_HOME between cases.
  const std::string home = CacheHome();
  // Searching the cache home is all that is needed of it, as with a path.
  constexpr int kHomeFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
  Fd homeFd(::open(home.c_str(), kHomeFlags));
  if (!homeFd && errno == ENOENT) {
    MakeDirectories(home);
    homeFd = Fd(::open(home.c_str(), kHomeFlags));
  }
  if (!homeFd) return Fd();
  Fd program;
  if (OpenPrivateDirectory(homeFd.get(), "lumastra", true, program) != Walk::kOk) return Fd();
  Fd drive;
  if (OpenPrivateDirectory(program.get(), "drive_c", true, drive) != Walk::kOk) return Fd();
  return drive;
}

enum class Drive { kNone, kC, kOther };

Drive DriveOf(const char* name) {
  const bool lettered = name[0] && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':';
  if (!lettered) return Drive::kNone;
  return name[0] == 'c' || name[0] == 'C' ? Drive::kC : Drive::kOther;
}

// The components after "C:", with "." and ".." resolved, never climbing above the drive's root,
// as a drive's own root has no parent.
std::vector<std::string> DriveParts(const char* name) {
  std::vector<std::string> parts;
  std::string part;
  auto flush = [&] {
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    part.clear();
  };
  for (const char* p = name + 2; *p; ++p) {
    if (*p == '\\' || *p == '/') {
      flush();
    } else {
      part += *p;
    }
  }
  flush();
  return parts;
}

// Where a program file name leads. On the drive: the checked, open directory that holds the name,
// and the name's last component in it ("." for the root). Elsewhere: the native path as given.
struct Target {
  bool onDrive = false;
  Fd dir;
  std::string leaf;

  int Dir() const { return onDrive ? dir.get() : AT_FDCWD; }
  int NoFollow() const { return onDrive ? O_NOFOLLOW : 0; }
};

// The walk down the drive to the directory that holds the last component.
Walk WalkDrive(const std::vector<std::string>& parts, Fd& dir) {
  Fd at = OpenDriveRoot();
  if (!at) {
    errno = ENOTDIR;
    return Walk::kRefused;
  }
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    Fd next;
    if (const Walk w = OpenPrivateDirectory(at.get(), parts[i], false, next); w != Walk::kOk) return w;
    at = std::move(next);
  }
  dir = std::move(at);
  return Walk::kOk;
}

std::string JoinOnDrive(const std::vector<std::string>& parts) {
  std::string path = DriveRootPath();
  for (const auto& p : parts) path += "/" + p;
  return path;
}

// false with errno set: ENOENT for a directory on the way that is missing, ENOTDIR for a drive
// that does not exist or a directory on the way that fails the checks.
bool Resolve(const char* name, Target& target) {
  if (!name) {
    errno = ENOENT;
    return false;
  }
  switch (DriveOf(name)) {
    case Drive::kNone:
      target.leaf = name;
      return true;
    case Drive::kOther:
      errno = ENOTDIR;
      return false;
    case Drive::kC:
      break;
  }
  const auto parts = DriveParts(name);
  if (WalkDrive(parts, target.dir) != Walk::kOk) return false;
  target.onDrive = true;
  target.leaf = parts.empty() ? "." : parts.back();
  return true;
}

// --- Copies in flight ---------------------------------------------------------------------------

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

// A copy holds a lock on its temporary for as long as it lives; a temporary of the pattern that
// nobody holds was left by a run that was killed mid-copy. Only in a directory of the drive: a
// native directory is the user's, and others' temporaries may look the same there.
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

namespace platform {

std::string DriveCDirectory() { return OpenDriveRoot() ? DriveRootPath() : std::string(); }

std::string NativePath(const char* name) {
  if (!name) return {};
  switch (DriveOf(name)) {
    case Drive::kNone:
      return name;
    case Drive::kOther:
      return {};
    case Drive::kC:
      break;
  }
  const auto parts = DriveParts(name);
  Fd dir;
  // A directory on the way that does not exist yet leaves the name valid; it names nothing yet.
  if (WalkDrive(parts, dir) == Walk::kRefused) return {};
  return JoinOnDrive(parts);
}

int OpenFile(const char* name, int flags, mode_t mode) {
  Target target;
  if (!Resolve(name, target)) {
    errno = ENOENT;  // a drive that does not exist, or a folder on the way that is missing
    return -1;
  }
  return ::openat(target.Dir(), target.leaf.c_str(), flags | target.NoFollow(), mode);
}

void RemoveCopiesInFlight() {
  CopyState& state = Copies();
  std::lock_guard guard(state.lock);
  for (const InFlight& copy : state.copies) {
    ::unlinkat(copy.dir, copy.name.c_str(), 0);
    CloseDir(copy.dir);
  }
  state.copies.clear();
}

// On ext4, emptying a file that holds data (ftruncate to 0), or renaming a file over one that
// exists, makes the file system write the new data out at once (its auto_da_alloc safeguard);
// under a download of some hundred megabytes either call held the worker for tens of milliseconds.
// A file on the drive is therefore replaced, not emptied: the old name goes and a new file takes
// it. That also keeps a second name of the file (a hard link planted as a picture file, or the
// display file, which shares the completed download's file) from being written through.
// Dropping the last name of a file that held a large picture frees its cached pages, tens of
// milliseconds for some hundred megabytes: so the file is held open across the unlink and let go
// on a thread of its own, which nobody waits for.
static int UnlinkLettingGoLater(int dir, const char* name) {
  Fd held(::openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  const int result = Timed(FileCall::unlink, [&] { return ::unlinkat(dir, name, 0); });
  if (!held) return result;
  try {
    std::thread([fd = held.get()] { ::close(fd); }).detach();
    held.release();
  } catch (const std::system_error&) {  // no thread to spare: it is let go here
  }
  return result;
}

int EmptyOpenedFile(const char* name, int fd) {
  Fd old(fd);
  struct stat st {};
  Target target;
  if (::fstat(old.get(), &st) != 0 || !Resolve(name, target)) return -1;
  // Nor is an empty one truncated: ext4 writes a file truncated to nothing out at its close.
  if (st.st_size == 0 && st.st_nlink <= 1) return old.release();
  if (!target.onDrive) {
    if (Timed(FileCall::truncate, [&] { return ::ftruncate(old.get(), 0); }) != 0) return -1;
    return old.release();
  }
  const int access = ::fcntl(old.get(), F_GETFL) & O_ACCMODE;
  if (UnlinkLettingGoLater(target.Dir(), target.leaf.c_str()) != 0 && errno != ENOENT) return -1;
  // O_EXCL: the new file is this call's own, whatever took the name meanwhile.
  return Timed(FileCall::create, [&] {
    return ::openat(target.Dir(), target.leaf.c_str(), access | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    st.st_mode & 0777);
  });
}

BOOL LinkFileOver(const char* existingFileName, const char* newFileName) {
  Target from;
  Target to;
  if (!Resolve(existingFileName, from) || !Resolve(newFileName, to)) return Failed();
  struct stat st {
  }, linked{};
  if (::fstatat(from.Dir(), from.leaf.c_str(), &st, from.NoFollow() ? AT_SYMLINK_NOFOLLOW : 0) != 0)
    return Failed();
  if (!S_ISREG(st.st_mode)) {
    errno = EACCES;
    return Failed();
  }
  RemoveLeftoverTemporaries(to);
  // Removed first, so the link never replaces a name: replacing one is what makes ext4 write the
  // file out at once. Nobody reads the name in between.
  if (UnlinkLettingGoLater(to.Dir(), to.leaf.c_str()) != 0 && errno != ENOENT) return Failed();
  if (Timed(FileCall::link,
            [&] { return ::linkat(from.Dir(), from.leaf.c_str(), to.Dir(), to.leaf.c_str(), 0); }) != 0)
    return Failed();
  // The name linked must still be the plain file looked at, not something swapped in meanwhile.
  if (::fstatat(to.Dir(), to.leaf.c_str(), &linked, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(linked.st_mode) ||
      linked.st_ino != st.st_ino || linked.st_dev != st.st_dev) {
    ::unlinkat(to.Dir(), to.leaf.c_str(), 0);
    errno = EACCES;
    return Failed();
  }
  return TRUE;
}

namespace testing {
void SetFileCallObserver(FileCallObserver observer) { g_fileCallObserver.store(observer); }

void SetBeforeCopyRename(void (*hook)()) {
  CopyState& state = Copies();
  std::lock_guard guard(state.lock);
  state.beforeRename = hook;
}
}  // namespace testing

}  // namespace platform

BOOL CreateDirectoryA(LPCSTR pathName, LPSECURITY_ATTRIBUTES) {
  Target target;
  if (!Resolve(pathName, target)) return Failed();
  if (::mkdirat(target.Dir(), target.leaf.c_str(), 0700) != 0) return Failed();
  return TRUE;
}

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
    if (failIfExists && t_lastError == ERROR_ALREADY_EXISTS) t_lastError = ERROR_FILE_EXISTS;
    return FALSE;
  }
  return TRUE;
}

BOOL DeleteFileA(LPCSTR fileName) {
  Target target;
  if (!Resolve(fileName, target)) return Failed();
  // A killed run's copy to this name is of no use once the name is gone.
  RemoveLeftoverTemporaries(target);
  if (Timed(FileCall::unlink, [&] { return ::unlinkat(target.Dir(), target.leaf.c_str(), 0); }) != 0)
    return Failed();
  return TRUE;
}

DWORD GetLastError() { return t_lastError; }
