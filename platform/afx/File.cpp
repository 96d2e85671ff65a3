#include "platform/afx/File.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/win/Files.h"
#include "platform/win/private/Fd.h"

namespace {
void Fail(CFileException* error, int err, LPCTSTR name) {
  if (error) *error = CFileException(CFileException::CauseFromErrno(err), err, name);
}
}  // namespace

CFile::~CFile() {
  // As if unbuffered: what was written reaches the file even without a Close.
  try {
    Flush();
  } catch (const CException&) {
  }
  Abort();
}

BOOL CFile::Open(LPCTSTR fileName, UINT openFlags, CFileException* error) {
  Abort();
  int flags = O_CLOEXEC;
  switch (openFlags & 0x3) {
    case modeWrite:
      flags |= O_WRONLY;
      break;
    case modeReadWrite:
      flags |= O_RDWR;
      break;
    default:
      flags |= O_RDONLY;
      break;
  }
  const bool writing = (openFlags & 0x3) != modeRead;
  if (openFlags & modeCreate) {
    flags |= O_CREAT;
    if (openFlags & modeCreateNew) {
      flags |= O_EXCL;
    } else if (!(openFlags & modeNoTruncate)) {
      flags |= O_TRUNC;
    }
  }
  // Truncation waits until the share check has passed, so a refused open changes nothing.
  const bool truncate = (flags & O_TRUNC) != 0;
  flags &= ~O_TRUNC;
  // Without O_NONBLOCK a named pipe with no writer would hold the open, and the window, for ever;
  // for anything else it changes nothing, and it is cleared again at once.
  // Held until the open has passed every check, so a refused one leaves nothing open.
  platform::files::Fd held(platform::OpenFile(fileName, flags | O_NONBLOCK, 0644));
  const int fd = held.get();
  if (!held) {
    Fail(error, errno, fileName);
    return FALSE;
  }
  if (const int status = ::fcntl(fd, F_GETFL); status != -1) ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    Fail(error, EISDIR, fileName);
    return FALSE;
  }
  const UINT share = openFlags & 0x70;
  int lock = 0;
  if (share == shareExclusive || share == shareDenyRead) {
    lock = LOCK_EX;
  } else if (share == shareDenyWrite) {
    lock = LOCK_SH;
  }
  if (lock) {
    if (::flock(fd, lock | LOCK_NB) != 0) {
      Fail(error, EWOULDBLOCK, fileName);
      return FALSE;
    }
  } else if (writing) {
    // A writer that denies nobody still respects those who deny writers.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      Fail(error, EWOULDBLOCK, fileName);
      return FALSE;
    }
    ::flock(fd, LOCK_UN);
  }
  if (truncate) {
    // On drive C: a file with data is replaced by a new one (platform/win/Files.h says why); a
    // lock this open holds goes to the new file, which nobody else has open yet.
    const int emptied = platform::EmptyOpenedFile(fileName, held.release());
    if (emptied < 0) {
      Fail(error, errno, fileName);
      return FALSE;
    }
    held = platform::files::Fd(emptied);
    if (emptied != fd && lock) ::flock(emptied, lock | LOCK_NB);
  }
  m_fd = held.release();
  m_strFileName = fileName;
  return TRUE;
}

UINT CFile::Read(void* buffer, UINT count) {
  if (m_fd < 0) AfxThrowFileException(CFileException::invalidFile, EBADF, m_strFileName);
  Flush();
  for (;;) {
    const ssize_t got = ::read(m_fd, buffer, count);
    if (got >= 0) return static_cast<UINT>(got);
    if (errno != EINTR) AfxThrowFileException(CFileException::CauseFromErrno(errno), errno, m_strFileName);
  }
}

void CFile::WriteThrough(const char* bytes, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t put = ::write(m_fd, bytes + done, count - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      AfxThrowFileException(CFileException::CauseFromErrno(errno), errno, m_strFileName);
    }
    if (put == 0) AfxThrowFileException(CFileException::diskFull, ENOSPC, m_strFileName);
    done += static_cast<std::size_t>(put);
  }
}

void CFile::Write(const void* buffer, UINT count) {
  if (count == 0) return;
  if (m_fd < 0) AfxThrowFileException(CFileException::invalidFile, EBADF, m_strFileName);
  const char* bytes = static_cast<const char*>(buffer);
  if (m_nGathered + count > kWriteGather) Flush();
  if (count >= kWriteGather) {
    WriteThrough(bytes, count);
    return;
  }
  if (!m_pGathered) m_pGathered = std::make_unique<char[]>(kWriteGather);
  std::memcpy(m_pGathered.get() + m_nGathered, bytes, count);
  m_nGathered += count;
}

void CFile::Flush() {
  if (m_fd < 0 || m_nGathered == 0) return;
  // Whatever happens, the gathered bytes are written once: a failed flush is not tried again.
  const std::size_t count = m_nGathered;
  m_nGathered = 0;
  WriteThrough(m_pGathered.get(), count);
}

void CFile::Close() {
  if (m_fd < 0) return;
  try {
    Flush();
  } catch (...) {
    Abort();
    throw;
  }
  const int fd = m_fd;
  m_fd = -1;
  // close() reports delayed write errors (NFS, quotas); the file is closed either way.
  if (::close(fd) != 0 && errno != EINTR) {
    AfxThrowFileException(CFileException::CauseFromErrno(errno), errno, m_strFileName);
  }
}

void CFile::Abort() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
  m_nGathered = 0;
}

std::int64_t CFile::GetLength() {
  struct stat st {};
  if (m_fd < 0) return 0;
  Flush();
  if (::fstat(m_fd, &st) != 0) return 0;
  return st.st_size;
}

std::int64_t CFile::Seek(std::int64_t offset, UINT from) {
  const int whence = from == end ? SEEK_END : from == current ? SEEK_CUR : SEEK_SET;
  Flush();
  const off_t pos = ::lseek(m_fd, offset, whence);
  if (pos < 0) AfxThrowFileException(CFileException::badSeek, errno, m_strFileName);
  return pos;
}

BOOL CFile::GetStatus(LPCTSTR fileName, CFileStatus& status) {
  const std::string path = platform::NativePath(fileName);
  struct stat st {};
  if (path.empty() || ::lstat(path.c_str(), &st) != 0) return FALSE;
  status.m_attribute = S_ISDIR(st.st_mode) ? directory : normal;
  if (!(st.st_mode & S_IWUSR)) status.m_attribute |= readOnly;
  return TRUE;
}
