#pragma once
// The device context of a window's WM_PAINT.

#include "platform/afx/DC.h"

struct PAINTSTRUCT {
  BOOL fErase = FALSE;  // the background still needs erasing: WM_ERASEBKGND was not answered TRUE
  RECT rcPaint{};       // the part of the client area being painted
};

// The context of a window's WM_PAINT. Made outside of painting it draws nothing.
class CPaintDC : public CDC {
 public:
  explicit CPaintDC(CWnd* pWnd);
  ~CPaintDC() override = default;

  PAINTSTRUCT m_ps;

 protected:
  CWnd* m_pWnd;
};
