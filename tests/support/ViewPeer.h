#pragma once
// What tests may see of the slideshow view beyond its public face, through the slideshow's hooks
// (slideshow/private/TestHooks.h): its pacing state and its pane, and a scoped swap of the worker
// starter.

#include "slideshow/private/TestHooks.h"

// The view's own members, by reference: Peek(view).m_nPicture reads and writes the view's.
inline slideshow::hooks::ViewState Peek(CLumastraView& view) { return slideshow::hooks::ViewState(view); }

// Points the view at another worker starter for as long as it lives, and puts the previous one
// back however the test ends (a failed ASSERT returns early).
class ScopedWorkerStarter {
 public:
  explicit ScopedWorkerStarter(slideshow::hooks::WorkerStarter starter)
      : m_saved(slideshow::hooks::SetWorkerStarter(starter)) {}
  ~ScopedWorkerStarter() { slideshow::hooks::SetWorkerStarter(m_saved); }
  ScopedWorkerStarter(const ScopedWorkerStarter&) = delete;
  ScopedWorkerStarter& operator=(const ScopedWorkerStarter&) = delete;

 private:
  slideshow::hooks::WorkerStarter m_saved;
};
