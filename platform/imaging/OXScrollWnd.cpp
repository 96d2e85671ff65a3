#include "platform/imaging/OXScrollWnd.h"

#include <QApplication>
#include <QStyle>
#include <algorithm>

#include "platform/afx/private/WndPrivate.h"

namespace {
// The thickness of the window's scroll bars: the style's, which is what the platform's bars use.
int ScrollBarExtent() {
  QStyle* style = QApplication::style();
  return style ? style->pixelMetric(QStyle::PM_ScrollBarExtent) : 16;
}
}  // namespace

BEGIN_MESSAGE_MAP(COXScrollWnd, CWnd)
  ON_WM_SIZE()
  ON_WM_HSCROLL()
  ON_WM_VSCROLL()
  ON_WM_KEYDOWN()
  ON_WM_MOUSEWHEEL()
END_MESSAGE_MAP()

COXScrollWnd::COXScrollWnd() = default;
COXScrollWnd::~COXScrollWnd() = default;

// The content is fitted and drawn in the screen's own pixels: on a screen that Qt scales (by 2,
// say) a picture that fits is shown one picture pixel to one device pixel, not enlarged twice.
platform::NativeWindow COXScrollWnd::CreateNativeWindow(const CREATESTRUCT& cs) {
  platform::NativeWindow native = CWnd::CreateNativeWindow(cs);
  native.devicePixels = true;
  return native;
}

void COXScrollWnd::SetScrollSizes(int nMapMode, SIZE sizeTotal, SIZE sizePage, SIZE sizeLine) {
  m_nMapMode = nMapMode == MM_TEXT ? nMapMode : MM_TEXT;  // the only mapping the kit knows
  m_sizeTotal = CSize(std::max<LONG>(0, sizeTotal.cx), std::max<LONG>(0, sizeTotal.cy));
  m_sizePage = CSize(sizePage.cx > 0 ? sizePage.cx : 100, sizePage.cy > 0 ? sizePage.cy : 100);
  m_sizeLine = CSize(sizeLine.cx > 0 ? sizeLine.cx : 10, sizeLine.cy > 0 ? sizeLine.cy : 10);
  m_ptScroll = CPoint();
  UpdateLayout();
}

void COXScrollWnd::SetFitToWindow(BOOL bFit) {
  m_bFitToWindow = bFit != FALSE;
  UpdateLayout();
}

BOOL COXScrollWnd::SetContentsAlignment(int nAlignment, BOOL bRedraw) {
  if (nAlignment < AlignTopLeft || nAlignment > AlignBottomRight) return FALSE;
  m_nAlignment = nAlignment;
  UpdateLayout();
  if (bRedraw && IsWindow()) {
    Invalidate(TRUE);
    UpdateWindow();
  }
  return TRUE;
}

void COXScrollWnd::UpdateLayout() {
  if (!IsWindow() || m_bInLayout) return;
  m_bInLayout = true;
  // The fit counts the room of a shown bar as the window's: the window rectangle, not the client.
  // Counted, like the client, in the window's own units: device pixels (see CreateNativeWindow).
  CRect rcWindow;
  GetWindowRect(&rcWindow);
  const qreal ratio = platform::ClientUnitRatio(this);
  const SIZE window{qRound(rcWindow.Width() * ratio), qRound(rcWindow.Height() * ratio)};
  const int extent = qRound(ScrollBarExtent() * ratio);
  m_layout = m_bFitToWindow ? platform::ComputeFit(window, m_sizeTotal, m_ptScroll, extent)
                            : platform::LayoutAtScale(window, m_sizeTotal, m_ptScroll, extent, 100);

  // Positions held within what the bars allow now; a direction without a bar does not scroll.
  m_ptScroll.x =
      m_layout.horizontalBar ? std::clamp<LONG>(m_ptScroll.x, 0, m_layout.drawn.cx - m_layout.view.cx) : 0;
  m_ptScroll.y =
      m_layout.verticalBar ? std::clamp<LONG>(m_ptScroll.y, 0, m_layout.drawn.cy - m_layout.view.cy) : 0;
  m_layout = m_bFitToWindow ? platform::ComputeFit(window, m_sizeTotal, m_ptScroll, extent)
                            : platform::LayoutAtScale(window, m_sizeTotal, m_ptScroll, extent, 100);

  // Placement by the alignment code where the content is smaller than the room; centre (4) is
  // the fit rule's own placement.
  const int column = m_nAlignment % 3, row = m_nAlignment / 3;
  CRect rc(m_layout.picture);
  if (m_layout.drawn.cx < m_layout.view.cx) {
    rc.left = (m_layout.view.cx - m_layout.drawn.cx) * column / 2;
    rc.right = rc.left + m_layout.drawn.cx;
  }
  if (m_layout.drawn.cy < m_layout.view.cy) {
    rc.top = (m_layout.view.cy - m_layout.drawn.cy) * row / 2;
    rc.bottom = rc.top + m_layout.drawn.cy;
  }
  m_layout.picture = rc;

  auto setBar = [this](int nBar, bool shown, LONG drawn, LONG room, LONG pos) {
    SCROLLINFO si;
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    si.nMin = 0;
    si.nMax = shown ? static_cast<int>(drawn) - 1 : 0;
    si.nPage = shown ? static_cast<UINT>(std::max<LONG>(1, room)) : 1;
    si.nPos = shown ? static_cast<int>(pos) : 0;
    SetScrollInfo(nBar, &si, TRUE);
  };
  setBar(SB_HORZ, m_layout.horizontalBar, m_layout.drawn.cx, m_layout.view.cx, m_ptScroll.x);
  setBar(SB_VERT, m_layout.verticalBar, m_layout.drawn.cy, m_layout.view.cy, m_ptScroll.y);
  m_bInLayout = false;
}

BOOL COXScrollWnd::ScrollBy(int dx, int dy) {
  const CPoint before = m_ptScroll;
  if (m_layout.horizontalBar) m_ptScroll.x += dx;
  if (m_layout.verticalBar) m_ptScroll.y += dy;
  UpdateLayout();
  if (m_ptScroll == before) return FALSE;
  Invalidate(TRUE);
  return TRUE;
}

void COXScrollWnd::ScrollTo(int nBar, int nPos) {
  const CPoint target = nBar == SB_HORZ ? CPoint(nPos, m_ptScroll.y) : CPoint(m_ptScroll.x, nPos);
  ScrollBy(target.x - m_ptScroll.x, target.y - m_ptScroll.y);
}

void COXScrollWnd::OnSize(UINT nType, int cx, int cy) {
  CWnd::OnSize(nType, cx, cy);
  UpdateLayout();
}

void COXScrollWnd::OnScroll(int nBar, UINT nSBCode, UINT nPos) {
  const bool horizontal = nBar == SB_HORZ;
  const int line = horizontal ? m_sizeLine.cx : m_sizeLine.cy;
  const int page = horizontal ? m_sizePage.cx : m_sizePage.cy;
  const int current = horizontal ? m_ptScroll.x : m_ptScroll.y;
  const int last = horizontal ? m_layout.drawn.cx : m_layout.drawn.cy;
  switch (nSBCode) {
    case SB_LINEUP:
      ScrollTo(nBar, current - line);
      break;
    case SB_LINEDOWN:
      ScrollTo(nBar, current + line);
      break;
    case SB_PAGEUP:
      ScrollTo(nBar, current - page);
      break;
    case SB_PAGEDOWN:
      ScrollTo(nBar, current + page);
      break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
      ScrollTo(nBar, static_cast<int>(nPos));
      break;
    case SB_TOP:
      ScrollTo(nBar, 0);
      break;
    case SB_BOTTOM:
      ScrollTo(nBar, last);
      break;
    default:
      break;
  }
}

void COXScrollWnd::OnHScroll(UINT nSBCode, UINT nPos, CScrollBar*) { OnScroll(SB_HORZ, nSBCode, nPos); }

void COXScrollWnd::OnVScroll(UINT nSBCode, UINT nPos, CScrollBar*) { OnScroll(SB_VERT, nSBCode, nPos); }

// Keys act like clicks on the bars; ScrollBy ignores a direction that has none. Tab pages
// sideways (Shift+Tab back), the horizontal twin of Page Down.
void COXScrollWnd::OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags) {
  const bool shift = GetKeyState(VK_SHIFT) < 0;
  switch (nChar) {
    case VK_LEFT:
      ScrollBy(-m_sizeLine.cx, 0);
      break;
    case VK_RIGHT:
      ScrollBy(m_sizeLine.cx, 0);
      break;
    case VK_UP:
      ScrollBy(0, -m_sizeLine.cy);
      break;
    case VK_DOWN:
      ScrollBy(0, m_sizeLine.cy);
      break;
    case VK_PRIOR:
      ScrollBy(0, -m_sizePage.cy);
      break;
    case VK_NEXT:
      ScrollBy(0, m_sizePage.cy);
      break;
    case VK_HOME:
      ScrollBy(-m_ptScroll.x, -m_ptScroll.y);
      break;
    case VK_END:
      ScrollBy(m_layout.drawn.cx, m_layout.drawn.cy);
      break;
    case VK_TAB:
      ScrollBy(shift ? -m_sizePage.cx : m_sizePage.cx, 0);
      break;
    default:
      CWnd::OnKeyDown(nChar, nRepCnt, nFlags);
      break;
  }
}

// The wheel scrolls vertically when there is a vertical bar, else sideways: a picture too wide
// for the pane has only the horizontal one.
BOOL COXScrollWnd::OnMouseWheel(UINT, short zDelta, CPoint) {
  const int steps = -zDelta * 3 / WHEEL_DELTA;
  if (m_layout.verticalBar) return ScrollBy(0, steps * m_sizeLine.cy);
  if (m_layout.horizontalBar) return ScrollBy(steps * m_sizeLine.cx, 0);
  return FALSE;
}
