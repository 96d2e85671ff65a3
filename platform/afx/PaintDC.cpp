/*
 * Attaches the painter behind the window's current paint context, if there is one.
 */
#include "platform/afx/PaintDC.h"

#include "platform/afx/private/WndPrivate.h"

CPaintDC::CPaintDC(CWnd* pWnd) : m_pWnd(pWnd) {
  if (CDC* current = platform::CurrentPaintDC(pWnd, &m_ps)) AttachPainter(platform::PainterOf(current));
}
