#include "fetch/PictureFiles.h"

#include "facts/ProgramFiles.h"
#include "platform/afx/File.h"
#include "platform/win/Files.h"

// The names keep their drive letter: the platform maps drive C: to the user's own private
// directory, so these fixed names cannot be pre-created or redirected by another user.

namespace {

CString PictureFolder() { return CString("C:\\") + facts::kPictureFolder; }

}  // namespace

CString CPictureFiles::GetDownloadFileName() { return PictureFolder() + "\\" + facts::kDownloadFile; }

CString CPictureFiles::GetDisplayFileName() { return PictureFolder() + "\\" + facts::kDisplayFile; }

void CPictureFiles::CopyDownloadToDisplay() {
  const CString strDownload = GetDownloadFileName();
  const CString strDisplay = GetDisplayFileName();
  // Each download is written into a file of its own, made fresh by the attempt's open, and never
  // written again once it is complete: so the display file can be that same file under a second
  // name, which costs no copy of the bytes however large the picture. Where the file system has
  // no such names, the bytes are copied.
  if (!platform::LinkFileOver(strDownload, strDisplay)) CopyFileA(strDownload, strDisplay, FALSE);
}

void CPictureFiles::DeletePictureFiles() {
  // Each on its own: a file that is missing or still held open does not keep the other.
  DeleteFileA(GetDownloadFileName());
  DeleteFileA(GetDisplayFileName());
}

void EnsureTempDirectory() {
  const CString strDirectory = PictureFolder();
  CFileStatus status;
  if (!CFile::GetStatus(strDirectory, status)) {
    CreateDirectoryA(strDirectory, nullptr);
  }
}
