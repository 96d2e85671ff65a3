// A window's own scroll bars: Qt scroll bars placed beside the client area, which report
// clicks and drags as WM_HSCROLL/WM_VSCROLL and move only where the window puts them.

#include <QScrollBar>
#include <QSignalBlocker>
#include <algorithm>

#include "platform/afx/private/WndImpl.h"

namespace platform {

namespace {
// The highest position a bar can take, at which the last page is in view. A range of 0 to 99 with
// a page of 10 gives 90; a page of 0 or 1 gives 99. A page larger than the range gives nMin, so
// the result is never below nMin.
int MaxScrollPos(const SCROLLINFO& info) {
  const int top = info.nMax - std::max(static_cast<int>(info.nPage) - 1, 0);
  return std::max(top, info.nMin);
}
}  // namespace

// Makes the bar on first use. Returns null while there is no window widget, or where the client
// has no separate frame to hold a bar beside it.
QScrollBar* WindowImpl::EnsureBar(int nBar) {
  Bar& b = bars[nBar];
  if (b.bar || !window || !layoutClient || window == client) return b.bar;
  b.bar = new QScrollBar(nBar == SB_HORZ ? Qt::Horizontal : Qt::Vertical, window);
  b.bar->setFocusPolicy(Qt::NoFocus);
  b.bar->hide();
  QObject::connect(b.bar, &QAbstractSlider::actionTriggered, b.bar,
                   [this, nBar](int action) { OnBarAction(nBar, action); });
  // The end of a drag sends two messages. The handler of the first may destroy the window, so wnd
  // is kept in a local and checked before the second.
  QObject::connect(b.bar, &QAbstractSlider::sliderReleased, b.bar, [this, nBar] {
    DispatchScope scope;
    CWnd* wnd = self;
    const UINT message = nBar == SB_HORZ ? WM_HSCROLL : WM_VSCROLL;
    const int pos = bars[nBar].bar ? bars[nBar].bar->sliderPosition() : bars[nBar].info.nPos;
    Call(wnd, message, MAKELPARAM(static_cast<WORD>(SB_THUMBPOSITION), static_cast<WORD>(pos)), 0);
    if (Alive(wnd) && wnd->m_hWnd) Call(wnd, message, MAKELPARAM(static_cast<WORD>(SB_ENDSCROLL), 0), 0);
  });
  ApplyBar(nBar);
  return b.bar;
}

// Turns a Qt slider action into one scroll message. Qt emits the signal after moving the slider
// position but before taking it over as the value, which leaves room to put it back.
void WindowImpl::OnBarAction(int nBar, int action) {
  Bar& b = bars[nBar];
  if (!b.bar || !self->m_hWnd) return;
  UINT code = SB_ENDSCROLL;
  int pos = b.info.nPos;
  switch (action) {
    case QAbstractSlider::SliderSingleStepAdd:
      code = SB_LINEDOWN;
      break;
    case QAbstractSlider::SliderSingleStepSub:
      code = SB_LINEUP;
      break;
    case QAbstractSlider::SliderPageStepAdd:
      code = SB_PAGEDOWN;
      break;
    case QAbstractSlider::SliderPageStepSub:
      code = SB_PAGEUP;
      break;
    case QAbstractSlider::SliderToMinimum:
      code = SB_TOP;
      break;
    case QAbstractSlider::SliderToMaximum:
      code = SB_BOTTOM;
      break;
    case QAbstractSlider::SliderMove:
      code = SB_THUMBTRACK;
      // Must be read before the slider is put back below, or the dragged position is lost.
      pos = b.bar->sliderPosition();
      break;
    default:
      return;
  }
  // The bar moves only where the window puts it, as the system's scroll bars do.
  b.bar->setSliderPosition(b.info.nPos);
  // Keeps widgets from being deleted while the bar's own signal is still running.
  DispatchScope scope;
  // The handler may delete the window, so nothing after this call may touch members.
  Call(self, nBar == SB_HORZ ? WM_HSCROLL : WM_VSCROLL,
       MAKELPARAM(static_cast<WORD>(code), static_cast<WORD>(pos)), 0);
}

void WindowImpl::ApplyBar(int nBar) {
  Bar& b = bars[nBar];
  if (!b.bar) return;
  // Without this, values set by the window could come back to it as scroll messages.
  const QSignalBlocker quiet(b.bar);
  b.bar->setRange(b.info.nMin, MaxScrollPos(b.info));
  b.bar->setPageStep(std::max(1, static_cast<int>(b.info.nPage)));
  b.bar->setSingleStep(1);
  b.bar->setValue(b.info.nPos);
  b.bar->setSliderPosition(b.info.nPos);
  b.bar->setEnabled(!b.disabled);
}

// Hiding never creates a bar. If showing cannot create one, the shown flag stays false; layout
// runs only on a real change.
void WindowImpl::SetBarShown(int nBar, bool shown) {
  Bar& b = bars[nBar];
  if (shown && !EnsureBar(nBar)) return;
  if (b.shown == shown) return;
  b.shown = shown;
  if (b.bar) b.bar->setVisible(shown);
  Layout();
}

}  // namespace platform

using platform::MaxScrollPos;
using platform::WindowImpl;

void CWnd::ShowScrollBar(UINT nBar, BOOL bShow) {
  if (!m_hWnd) return;
  if (nBar == SB_HORZ || nBar == SB_BOTH) m_pImpl->SetBarShown(SB_HORZ, bShow != FALSE);
  if (nBar == SB_VERT || nBar == SB_BOTH) m_pImpl->SetBarShown(SB_VERT, bShow != FALSE);
}

// A bar that is shown but disabled counts as visible.
BOOL CWnd::IsScrollBarVisible(int nBar) const {
  if (nBar != SB_HORZ && nBar != SB_VERT) return FALSE;
  return m_pImpl->bars[nBar].shown ? TRUE : FALSE;
}

// Takes only the fields named in fMask; the others keep their stored values. Works before a bar
// exists too, since EnsureBar applies the stored state on creation.
BOOL CWnd::SetScrollInfo(int nBar, LPSCROLLINFO lpScrollInfo, BOOL) {
  if (!m_hWnd || !lpScrollInfo || (nBar != SB_HORZ && nBar != SB_VERT)) return FALSE;
  WindowImpl::Bar& b = m_pImpl->bars[nBar];
  const UINT mask = lpScrollInfo->fMask;
  if (mask & SIF_RANGE) {
    b.info.nMin = lpScrollInfo->nMin;
    b.info.nMax = lpScrollInfo->nMax;
  }
  if (mask & SIF_PAGE) b.info.nPage = lpScrollInfo->nPage;
  if (mask & SIF_POS) b.info.nPos = lpScrollInfo->nPos;
  // Runs even without SIF_POS, since a smaller range or larger page can leave the old position too
  // high.
  b.info.nPos = std::clamp(b.info.nPos, b.info.nMin, MaxScrollPos(b.info));
  if (mask & (SIF_RANGE | SIF_PAGE)) {
    const int span = b.info.nMax - b.info.nMin;
    // With a range of 0 to 99, a page of 99 still needs the bar, while a page of 100 shows
    // everything.
    const bool needed = span > 0 && (b.info.nPage == 0 || static_cast<int>(b.info.nPage) <= span);
    if (mask & SIF_DISABLENOSCROLL) {
      b.disabled = !needed;
      m_pImpl->SetBarShown(nBar, true);
    } else {
      b.disabled = false;
      m_pImpl->SetBarShown(nBar, needed);
    }
  }
  m_pImpl->ApplyBar(nBar);
  return TRUE;
}

// Returns the position before the change, even when there is no window and nothing is set.
int CWnd::SetScrollPos(int nBar, int nPos, BOOL bRedraw) {
  if (nBar != SB_HORZ && nBar != SB_VERT) return 0;
  const int previous = m_pImpl->bars[nBar].info.nPos;
  SCROLLINFO info;
  info.fMask = SIF_POS;
  info.nPos = nPos;
  SetScrollInfo(nBar, &info, bRedraw);
  return previous;
}

int CWnd::GetScrollPos(int nBar) const {
  if (nBar != SB_HORZ && nBar != SB_VERT) return 0;
  return m_pImpl->bars[nBar].info.nPos;
}
