#include "fetch/DownloadWorker.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "fetch/PictureFiles.h"
#include "fetch/PictureTable.h"
#include "platform/afx/File.h"
#include "platform/inet/InternetSession.h"
#include "platform/win/Handles.h"
#include "platform/win/Sleep.h"
#include "platform/win/Threads.h"

namespace {

// A whole pass of the table without one success means nothing can be fetched just now (no
// network, a dead proxy, a picture directory that cannot be written): every attempt fails at once,
// and going straight round again would only burn a core and flood the network with requests. So
// the worker waits before the next pass, longer after each failed one, up to a cap. The first
// success ends the worker, so the next one starts again from the shortest wait.
constexpr DWORD kFirstPassWaitMs = 1000;
constexpr DWORD kLongestPassWaitMs = 30000;

// The failures of an attempt that no platform call reports by itself: no address, no file object,
// a download file that cannot be opened. The catch-all takes them like any other exception.
struct AttemptFailure {};

}  // namespace

void StartDownloadWorker(HWND hwndNotify, int nPicture) {
  auto* pParams = static_cast<DownloadParams*>(std::malloc(sizeof(DownloadParams)));
  if (!pParams) return;
  pParams->hwndNotify = hwndNotify;
  pParams->nPicture = nPicture;
  if (!CreateThread(nullptr, 0, DownloadThreadProc, pParams, 0, nullptr)) {
    // No thread owns the block, so it goes back here rather than being lost.
    std::free(pParams);
  }
}

DWORD DownloadThreadProc(LPVOID pParam) {
  if (!pParam) return 1;
  auto* pParams = static_cast<DownloadParams*>(pParam);
  int nPicture = pParams->nPicture;
  const HWND hwndNotify = pParams->hwndNotify;
  std::free(pParams);

  CString strAddress;
  BOOL bSuccess = FALSE;
  int nFailedInARow = 0;
  DWORD dwPassWait = kFirstPassWaitMs;
  while (!bSuccess) {
    // One attempt. Its objects are locals, so however it ends they end in reverse order of
    // creation: the download file and its name, then the remote file, then the session.
    try {
      strAddress = GetPictureAddress(nPicture);
      if (strAddress.IsEmpty()) throw AttemptFailure();

      CInternetSession session(nullptr, 1, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
      std::unique_ptr<CInternetFile> pRemoteFile =
          session.OpenURL(strAddress, 1, INTERNET_FLAG_TRANSFER_BINARY, nullptr, 0);
      if (!pRemoteFile) throw AttemptFailure();

      // Looked for only now that a server has answered, and before anything is written.
      EnsureTempDirectory();

      CFile fileDownload;
      CPictureFiles* pFiles = GetPictureFiles();
      const CString strDownloadFile = pFiles ? pFiles->GetDownloadFileName() : CString();
      if (!fileDownload.Open(strDownloadFile, CFile::modeCreate | CFile::modeWrite | CFile::shareDenyNone |
                                                  CFile::typeBinary)) {
        throw AttemptFailure();
      }

      // Each chunk goes to the file as soon as it has arrived; the last, empty read is written
      // too and writes nothing.
      BYTE buffer[1024];
      UINT nRead = 0;
      do {
        nRead = pRemoteFile->Read(buffer, sizeof(buffer));
        fileDownload.Write(buffer, nRead);
      } while (nRead != 0);
      fileDownload.Close();
      bSuccess = TRUE;
    } catch (...) {
      // Whatever went wrong, the show goes on with the next picture, at once.
      nPicture = NextPictureIndex(nPicture);
      ++nFailedInARow;
    }
    // Between passes only, and with the attempt's objects gone: the wait holds no connection and
    // no file open, so an exit meanwhile deletes both picture files and ends the process without
    // waiting for this thread.
    if (nFailedInARow == kPictureCount) {
      nFailedInARow = 0;
      Sleep(dwPassWait);
      dwPassWait = std::min(dwPassWait * 2, kLongestPassWaitMs);
    }
  }

  // The copy is complete before the view hears of it, so the view never reads a half-made file.
  if (CPictureFiles* pFiles = GetPictureFiles()) pFiles->CopyDownloadToDisplay();
  PostMessageA(hwndNotify, WM_PICTURE_READY, static_cast<WPARAM>(nPicture), 0);
  return 1;
}
