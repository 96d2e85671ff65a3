#pragma once
// Device contexts: what a window's painting handlers draw with. A device context is only a
// handle on the painting in progress; it owns nothing of the window.

#include "platform/afx/Geometry.h"
#include "platform/afx/Object.h"
#include "platform/win/Window.h"

class CWnd;
class QPainter;  // the platform's painter; reached only from platform code (private/WndPrivate.h)

class CDC : public CObject {
 public:
  CDC() = default;
  ~CDC() override = default;
  CDC(const CDC&) = delete;
  CDC& operator=(const CDC&) = delete;

  void FillSolidRect(LPCRECT lpRect, COLORREF clr);
  void FillSolidRect(int x, int y, int cx, int cy, COLORREF clr);
  // HORZRES, VERTRES, BITSPIXEL, PLANES, NUMCOLORS, LOGPIXELSX/Y, RASTERCAPS, SIZEPALETTE.
  int GetDeviceCaps(int nIndex) const;
  COLORREF SetBkColor(COLORREF crColor);
  COLORREF GetBkColor() const { return m_crBk; }
  // Whether there is anything to draw on: a context made outside painting draws nothing.
  BOOL IsDrawing() const { return m_pPainter ? TRUE : FALSE; }

 protected:
  explicit CDC(QPainter* painter) : m_pPainter(painter) {}
  void AttachPainter(QPainter* painter) { m_pPainter = painter; }

 private:
  friend struct DCAccess;
  QPainter* m_pPainter = nullptr;
  COLORREF m_crBk = RGB(255, 255, 255);
};
