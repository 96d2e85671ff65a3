/*
 * Borrows the painter of the window's paint in progress, if there is one.
 */
#include "platform/afx/ClientDC.h"

#include "platform/afx/private/WndPrivate.h"

CClientDC::CClientDC(CWnd* pWnd) : m_pWnd(pWnd) {
  if (CDC* current = platform::CurrentPaintDC(pWnd)) AttachPainter(platform::PainterOf(current));
}
