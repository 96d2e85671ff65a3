#pragma once
// A device context of a window's client area outside of its own painting.

#include "platform/afx/DC.h"

// A context of a window's client area outside of WM_PAINT. Qt paints only in its paint events,
// so drawing through this reaches the window only while a paint of it is in progress; asking
// the device's capabilities always works.
class CClientDC : public CDC {
 public:
  explicit CClientDC(CWnd* pWnd);
  ~CClientDC() override = default;

 protected:
  CWnd* m_pWnd;
};
