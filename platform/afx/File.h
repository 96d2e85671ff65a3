#pragma once
// Files by the framework's rules. Names go through the drive mapping, so "C:\temp\x" lands in the
// user's private drive directory. Share modes are kept between the framework's own openers with
// advisory locks: a deny-write opener holds a shared lock, an exclusive opener an exclusive one,
// and an opener that asks for write access fails while anyone holds a deny lock.

#include <cstdint>
#include <memory>

#include "platform/afx/Exception.h"

struct CFileStatus {
  BYTE m_attribute = 0;
};

class CFile {
 public:
  enum OpenFlags : UINT {
    modeRead = 0x0000,
    modeWrite = 0x0001,
    modeReadWrite = 0x0002,
    shareCompat = 0x0000,
    shareExclusive = 0x0010,
    shareDenyWrite = 0x0020,
    shareDenyRead = 0x0030,
    shareDenyNone = 0x0040,
    modeNoInherit = 0x0080,
    modeCreate = 0x1000,
    modeNoTruncate = 0x2000,
    typeText = 0x4000,
    typeBinary = 0x8000,
  };
  enum Attribute : BYTE { normal = 0x00, readOnly = 0x01, hidden = 0x02, system = 0x04, directory = 0x10 };
  enum SeekPosition { begin = 0, current = 1, end = 2 };
  // With modeCreate, fail instead of truncating when the file exists (create exclusively).
  static constexpr UINT modeCreateNew = 0x10000;

  CFile() = default;
  virtual ~CFile();
  CFile(const CFile&) = delete;
  CFile& operator=(const CFile&) = delete;

  // FALSE when the file cannot be opened; the cause goes into *error when one is given.
  virtual BOOL Open(LPCTSTR fileName, UINT openFlags, CFileException* error = nullptr);
  virtual UINT Read(void* buffer, UINT count);
  // Writes every byte or throws CFileException: a short write is a failure, as on a full disk.
  // Small writes are gathered and reach the file at the latest on Flush or Close, so a failure
  // of the disk may only show there; Abort drops what is still gathered; the destructor
  // writes it, ignoring a failure.
  virtual void Write(const void* buffer, UINT count);
  virtual void Flush();
  virtual void Close();
  // Closes without throwing, for clean-up paths.
  virtual void Abort();
  std::int64_t GetLength();
  std::int64_t Seek(std::int64_t offset, UINT from);
  BOOL IsOpen() const { return m_fd >= 0 ? TRUE : FALSE; }

  // Looks a name up as a directory entry (a file or a directory); FALSE when there is none.
  static BOOL GetStatus(LPCTSTR fileName, CFileStatus& status);

 private:
  void WriteThrough(const char* bytes, std::size_t count);

  int m_fd = -1;
  CString m_strFileName;
  // Gathers small writes (a download arrives a kilobyte at a time) into one system call each.
  static constexpr std::size_t kWriteGather = 256 * 1024;
  std::unique_ptr<char[]> m_pGathered;
  std::size_t m_nGathered = 0;
};
