#pragma once
// What tests may see of the slideshow view beyond its public face: its pacing state and its
// pane, through the one friend the view has for tests; and a scoped swap of the worker starter.

#include <utility>

#include "slideshow/LumastraView.h"

// The view's own members, by reference: Peek(view).m_nPicture reads and writes the view's.
class LumastraViewTestPeer {
 public:
  explicit LumastraViewTestPeer(CLumastraView& view)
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

inline LumastraViewTestPeer Peek(CLumastraView& view) { return LumastraViewTestPeer(view); }

// Points the view at another worker starter for as long as it lives, and puts the previous one
// back however the test ends (a failed ASSERT returns early).
class ScopedWorkerStarter {
 public:
  explicit ScopedWorkerStarter(PFN_START_DOWNLOAD_WORKER starter)
      : m_saved(std::exchange(g_pfnStartDownloadWorker, starter)) {}
  ~ScopedWorkerStarter() { g_pfnStartDownloadWorker = m_saved; }
  ScopedWorkerStarter(const ScopedWorkerStarter&) = delete;
  ScopedWorkerStarter& operator=(const ScopedWorkerStarter&) = delete;

 private:
  PFN_START_DOWNLOAD_WORKER m_saved;
};
