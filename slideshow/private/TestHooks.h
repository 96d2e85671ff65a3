#pragma once
// The hooks by which tests reach into the slideshow, as platform/private/TestHooks.h is the
// platform's: each defined beside the state it touches, never called by the program (no other
// folder of the program may include this one). The faces tests use are in tests/support/ViewPeer.h.

#include "platform/win/Types.h"
#include "slideshow/LumastraView.h"

namespace slideshow::hooks {

// slideshow/LumastraView.cpp: how the view starts a download worker; null for the program's own,
// StartDownloadWorker. Returns the one set before.
using WorkerStarter = void (*)(HWND hwndNotify, int nPicture);
WorkerStarter SetWorkerStarter(WorkerStarter starter);

// slideshow/LumastraView.h: the view's pacing state and its pane, by reference (the view's friend).
struct ViewState {
  explicit ViewState(CLumastraView& view)
      : m_wndPicture(view.m_wndPicture),
        m_nPicture(view.m_nPicture),
        m_nInterval(view.m_nInterval),
        m_bTimerDone(view.m_bTimerDone),
        m_bPictureReady(view.m_bPictureReady) {}

  CPictureViewer& m_wndPicture;
  int& m_nPicture;
  DWORD& m_nInterval;
  BOOL& m_bTimerDone;
  BOOL& m_bPictureReady;
};

}  // namespace slideshow::hooks
