#pragma once
// A document's stream to or from its file. The program's documents serialize nothing; the archive
// carries raw bytes for those that do, and buffers nothing, so Close has nothing left to write.

#include "platform/afx/File.h"

class CDocument;

class CArchive {
 public:
  enum Mode : UINT { store = 0, load = 1 };

  CArchive(CFile* file, UINT mode) : m_pFile(file), m_nMode(mode) {}
  CArchive(const CArchive&) = delete;
  CArchive& operator=(const CArchive&) = delete;

  BOOL IsLoading() const { return (m_nMode & load) ? TRUE : FALSE; }
  BOOL IsStoring() const { return IsLoading() ? FALSE : TRUE; }
  CFile* GetFile() const { return m_pFile; }
  UINT Read(void* buffer, UINT count) { return m_pFile->Read(buffer, count); }
  void Write(const void* buffer, UINT count) { m_pFile->Write(buffer, count); }
  void Flush() { m_pFile->Flush(); }
  void Close() { m_pFile = nullptr; }

  CDocument* m_pDocument = nullptr;

 private:
  CFile* m_pFile;
  UINT m_nMode;
};
