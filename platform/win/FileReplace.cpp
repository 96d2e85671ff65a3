// A picture file replaced by a fresh one instead of emptied in place, and a second name for a
// finished file (platform/win/Files.h: EmptyOpenedFile, LinkFileOver).
//
// On ext4, emptying a file that holds data (ftruncate to 0), or renaming a file over one that
// exists, makes the file system write the new data out at once (its auto_da_alloc safeguard);
// under a download of some hundred megabytes either call held the worker for tens of milliseconds.
// A file on the drive is therefore replaced, not emptied: the old name goes and a new file takes
// it. That also keeps a second name of the file (a hard link planted as a picture file, or the
// display file, which shares the completed download's file) from being written through.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>
#include <thread>

#include "platform/win/Files.h"
#include "platform/win/private/Drive.h"
#include "platform/win/private/FileCalls.h"
#include "platform/win/private/FileCopy.h"
#include "platform/win/private/LastError.h"

namespace platform::files {
namespace {

std::atomic<hooks::FileCallObserver> g_fileCallObserver{nullptr};

// Dropping the last name of a file that held a large picture frees its cached pages, tens of
// milliseconds for some hundred megabytes: so the file is held open across the unlink and let go
// on a thread of its own, which nobody waits for.
int UnlinkLettingGoLater(int dir, const char* name) {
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

}  // namespace

hooks::FileCallObserver FileCallWatcher() { return g_fileCallObserver.load(std::memory_order_relaxed); }

}  // namespace platform::files

namespace platform::hooks {

void SetFileCallObserver(FileCallObserver observer) { files::g_fileCallObserver.store(observer); }

}  // namespace platform::hooks

namespace platform {

using namespace files;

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

}  // namespace platform
