/*
 * Works out where a picture lies in its pane and which scroll bars it needs. ComputeFit only picks
 * the scale, from the whole window without bars, and LayoutAtScale does the rest. Since scales
 * round down, a fitted picture needs bars only where the minimum scale overrides the fit.
 */
#include "platform/imaging/FitRule.h"

#include <algorithm>
#include <cstdint>

namespace platform {
namespace {
int AxisScale(LONG room, LONG size) {
  if (size <= 0) return kMaxFitScale;
  // Room 800 for size 3000 gives 26, drawn 780 wide; rounding up to 27 would draw 810 and
  // overflow.
  const std::int64_t p = static_cast<std::int64_t>(std::max<LONG>(room, 0)) * 100 / size;
  return static_cast<int>(std::min<std::int64_t>(p, kMaxFitScale));
}

LONG Place(LONG room, LONG drawn, LONG scroll) {
  if (drawn < room) return (room - drawn) / 2;
  // Room 500, drawn 800 and scroll 350 give -300, which puts the picture's far edge exactly at the
  // view's.
  return -std::clamp<LONG>(scroll, 0, drawn - room);
}
}  // namespace

FitLayout ComputeFit(SIZE window, SIZE content, POINT scroll, int barExtent) {
  int scale = kMinFitScale;
  if (content.cx > 0 && content.cy > 0) {
    scale =
        std::max(kMinFitScale, std::min(AxisScale(window.cx, content.cx), AxisScale(window.cy, content.cy)));
  }
  return LayoutAtScale(window, content, scroll, barExtent, scale);
}

FitLayout LayoutAtScale(SIZE window, SIZE content, POINT scroll, int barExtent, int scale) {
  FitLayout fit;
  fit.scale = scale;
  if (content.cx > 0 && content.cy > 0) {
    fit.drawn.cx = static_cast<LONG>(static_cast<std::int64_t>(content.cx) * fit.scale / 100);
    fit.drawn.cy = static_cast<LONG>(static_cast<std::int64_t>(content.cy) * fit.scale / 100);
  }
  fit.horizontalBar = fit.drawn.cx > window.cx;
  fit.verticalBar = fit.drawn.cy > window.cy;
  // A bar takes its room from the other direction, which may then need its own bar too.
  if (fit.horizontalBar != fit.verticalBar) {
    // In a 100 x 100 window with 16-pixel bars, a 120 x 95 picture gets both: 95 exceeds the 84
    // left.
    if (fit.horizontalBar)
      fit.verticalBar = fit.drawn.cy > window.cy - barExtent;
    else
      fit.horizontalBar = fit.drawn.cx > window.cx - barExtent;
  }
  fit.view.cx = std::max<LONG>(0, window.cx - (fit.verticalBar ? barExtent : 0));
  fit.view.cy = std::max<LONG>(0, window.cy - (fit.horizontalBar ? barExtent : 0));
  fit.picture.left = Place(fit.view.cx, fit.drawn.cx, scroll.x);
  fit.picture.top = Place(fit.view.cy, fit.drawn.cy, scroll.y);
  fit.picture.right = fit.picture.left + fit.drawn.cx;
  fit.picture.bottom = fit.picture.top + fit.drawn.cy;
  return fit;
}

}  // namespace platform
