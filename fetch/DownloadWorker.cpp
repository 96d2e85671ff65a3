#include "fetch/DownloadWorker.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>

#include "fetch/PictureFiles.h"
#include "fetch/PictureTable.h"
#include "fetch/private/TestHooks.h"
#include "platform/afx/File.h"
#include "platform/inet/InternetSession.h"
#include "platform/win/Handles.h"
#include "platform/win/SessionGate.h"
#include "platform/win/Sleep.h"
#include "platform/win/Threads.h"

namespace {

// A pass's worth of failures (one for each address of the table) means little can be fetched just
// now (no network, a dead proxy, a picture directory that cannot be written): attempts fail at
// once, and going straight on would only burn a core and flood the network with requests. So after
// every kPictureCount failures since the last wait, counted across the workers of the process one
// after another, the worker that failed last waits, longer each time, up to a cap. A success
// between them does not end the count: a proxy that fails all but one request in a pass would
// otherwise be asked hundreds of times a second. A pass's worth of successes since the last wait
// (each of them a picture shown, so at the show's pace) forgets the failures and the length of
// the wait; a show whose every address answers never waits at all.
constexpr DWORD kFirstPassWaitMs = 1000;
constexpr DWORD kLongestPassWaitMs = 30000;

class PassWait {
 public:
  // After a failed attempt: how long to wait now, 0 for not at all.
  DWORD Failed() {
    std::lock_guard lock(m_mutex);
    if (++m_failures < kPictureCount) return 0;
    const DWORD wait = m_nextWait;
    m_nextWait = std::min(m_nextWait * 2, kLongestPassWaitMs);
    m_failures = 0;
    m_successes = 0;
    return wait;
  }
  void Succeeded() {
    std::lock_guard lock(m_mutex);
    if (++m_successes >= kPictureCount) Forget();
  }
  void Reset() {
    std::lock_guard lock(m_mutex);
    Forget();
  }

 private:
  void Forget() {
    m_failures = 0;
    m_successes = 0;
    m_nextWait = kFirstPassWaitMs;
  }
  std::mutex m_mutex;
  int m_failures = 0;   // since the last wait
  int m_successes = 0;  // since the last wait
  DWORD m_nextWait = kFirstPassWaitMs;
};

// Never destroyed: a detached worker may still be counting when the process ends.
PassWait& ThePassWait() {
  static PassWait* const wait = new PassWait;
  return *wait;
}

// The failures of an attempt that no platform call reports by itself: no address, no file object,
// a download file that cannot be opened. The catch-all takes them like any other exception.
struct AttemptFailure {};

}  // namespace

void fetch::hooks::ForgetPassWaits() { ThePassWait().Reset(); }

void StartDownloadWorker(HWND hwndNotify, int nPicture) {
  // Once the session's end has begun no worker starts: nothing it fetched could be shown.
  if (platform::SessionEndHasBegun()) return;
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
  while (!bSuccess) {
    // The session's end has begun: whatever this worker would still do, the end has deleted or
    // is about to delete. It ends quietly.
    if (platform::SessionEndHasBegun()) return 1;
    DWORD dwWait = 0;
    // One attempt. Its objects are locals, so however it ends they end in reverse order of
    // creation: the download file and its name, then the remote file, then the session.
    try {
      strAddress = GetPictureAddress(nPicture);
      if (strAddress.IsEmpty()) throw AttemptFailure();

      CInternetSession session(nullptr, 1, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
      std::unique_ptr<CInternetFile> pRemoteFile =
          session.OpenURL(strAddress, 1, INTERNET_FLAG_TRANSFER_BINARY, nullptr, 0);
      if (!pRemoteFile) throw AttemptFailure();

      // Everything that leaves something on disk runs while the session lasts, each step held
      // against the end: once it has begun none starts, and the end's deletions come after the
      // one under way. The step refused fails the attempt, and the loop then ends the worker.
      auto whileSessionLasts = [](const std::function<void()>& step) {
        if (!platform::WhileSessionLasts(step)) throw AttemptFailure();
      };

      // Looked for only now that a server has answered, and before anything is written.
      whileSessionLasts([] { EnsureTempDirectory(); });

      CFile fileDownload;
      CPictureFiles* pFiles = GetPictureFiles();
      const CString strDownloadFile = pFiles ? pFiles->GetDownloadFileName() : CString();
      BOOL bOpened = FALSE;
      whileSessionLasts([&] {
        bOpened = fileDownload.Open(
            strDownloadFile, CFile::modeCreate | CFile::modeWrite | CFile::shareDenyNone | CFile::typeBinary);
      });
      if (!bOpened) throw AttemptFailure();

      // Each chunk goes to the file as soon as it has arrived; the last, empty read is written
      // too and writes nothing.
      BYTE buffer[1024];
      UINT nRead = 0;
      do {
        nRead = pRemoteFile->Read(buffer, sizeof(buffer));
        whileSessionLasts([&] { fileDownload.Write(buffer, nRead); });
      } while (nRead != 0);
      whileSessionLasts([&] { fileDownload.Close(); });
      bSuccess = TRUE;
      ThePassWait().Succeeded();
    } catch (...) {
      // Whatever went wrong, the show goes on with the next picture, at once unless a pass's
      // worth of failures has come together.
      nPicture = NextPictureIndex(nPicture);
      dwWait = ThePassWait().Failed();
    }
    // With the attempt's objects gone: the wait holds no connection and no file open, so an exit
    // meanwhile deletes both picture files and ends the process without waiting for this thread.
    if (dwWait != 0) Sleep(dwWait);
  }

  // The copy is complete before the view hears of it, so the view never reads a half-made file.
  // At the end of the session it is not made at all (it would make the display file again after
  // its deletion), and there is nobody to tell.
  if (!platform::WhileSessionLasts([] {
        if (CPictureFiles* pFiles = GetPictureFiles()) pFiles->CopyDownloadToDisplay();
      })) {
    return 1;
  }
  PostMessageA(hwndNotify, WM_PICTURE_READY, static_cast<WPARAM>(nPicture), 0);
  return 1;
}
