/*
 * Fills rectangles through a painter the context does not own, and answers capability queries from
 * the primary screen. Without a painter a fill draws nothing, while the queries still work because
 * they never touch it.
 */
#include "platform/afx/DC.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include "platform/afx/private/WndPrivate.h"
#include "platform/private/TestHooks.h"

namespace platform {

namespace {
// Zero means no override, so the real depth is used.
int g_displayBitsOverride = 0;
}  // namespace

int DisplayBitsPerPixel() {
  if (g_displayBitsOverride) return g_displayBitsOverride;
  // The cast yields null when there is no GUI application, and the depth then falls back to 32.
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    if (QScreen* screen = QGuiApplication::primaryScreen()) return screen->depth();
  }
  return 32;
}

void hooks::OverrideDisplayBitsPerPixel(int bits) { g_displayBitsOverride = bits; }

QPainter* PainterOf(const CDC* dc) { return DCAccess::Painter(dc); }

}  // namespace platform

void CDC::FillSolidRect(LPCRECT lpRect, COLORREF clr) {
  if (lpRect)
    FillSolidRect(lpRect->left, lpRect->top, lpRect->right - lpRect->left, lpRect->bottom - lpRect->top, clr);
}

void CDC::FillSolidRect(int x, int y, int cx, int cy, COLORREF clr) {
  // Set before the early return, so even a fill that draws nothing changes the background colour.
  m_crBk = clr;
  if (!m_pPainter || cx <= 0 || cy <= 0) return;
  m_pPainter->fillRect(QRect(x, y, cx, cy), QColor(GetRValue(clr), GetGValue(clr), GetBValue(clr)));
}

COLORREF CDC::SetBkColor(COLORREF crColor) { return std::exchange(m_crBk, crColor); }

int CDC::GetDeviceCaps(int nIndex) const {
  const int bits = platform::DisplayBitsPerPixel();
  QScreen* screen = qobject_cast<QGuiApplication*>(QCoreApplication::instance())
                        ? QGuiApplication::primaryScreen()
                        : nullptr;
  switch (nIndex) {
    case BITSPIXEL:
      return bits;
    case PLANES:
      return 1;
    case HORZRES:
      return screen ? screen->geometry().width() : 0;
    case VERTRES:
      return screen ? screen->geometry().height() : 0;
    case LOGPIXELSX:
    case LOGPIXELSY:
      return screen ? static_cast<int>(screen->logicalDotsPerInch()) : 96;
    case NUMCOLORS:
      // A depth of 8 gives 256 colours; anything deeper reports -1 here and no palette below.
      return bits <= 8 ? (1 << bits) : -1;
    case RASTERCAPS:
      return bits <= 8 ? RC_PALETTE : 0;
    case SIZEPALETTE:
      return bits <= 8 ? (1 << bits) : 0;
    default:
      return 0;
  }
}
