#pragma once
// The download worker: fetches one picture on a thread of its own, starting at the index it is
// given and moving on through the table past every address that fails (pausing after each pass's
// worth of failures, counted across workers), then copies the download over the display file and posts
// WM_PICTURE_READY (wParam the index fetched, lParam 0).

#include "platform/win/Types.h"

constexpr UINT WM_PICTURE_READY = WM_USER + 100;

// The start block, allocated by the starter with malloc and freed by the worker.
struct DownloadParams {
  HWND hwndNotify;
  int nPicture;
};

// Starts a detached worker and returns at once. When it cannot start one, nothing is reported.
void StartDownloadWorker(HWND hwndNotify, int nPicture);

// The worker's thread routine; pParam is a DownloadParams block, which it releases. Always 1.
DWORD DownloadThreadProc(LPVOID pParam);
