#pragma once
// Fit to window: one whole-percentage scale for both directions, placement and scroll bars.
// A pure function of the pane's size, the picture's size and the scroll position, so that the
// viewer and its tests compute the same thing.

#include "platform/win/Types.h"

namespace platform {

inline constexpr int kMinFitScale = 10;
inline constexpr int kMaxFitScale = 1000;

struct FitLayout {
  int scale = kMinFitScale;  // per cent
  SIZE drawn;                // the picture's size on screen
  bool horizontalBar = false;
  bool verticalBar = false;
  SIZE view;     // the client area left for the picture once the bars are placed
  RECT picture;  // where the picture is drawn, in client coordinates
};

// window: the pane's client size counting the room of any scroll bar as client area.
// content: the picture's size (0 x 0 for none). scroll: the scroll position in drawn pixels,
// used only in a direction whose drawn size is not smaller than the room there.
// barExtent: the thickness of a scroll bar.
FitLayout ComputeFit(SIZE window, SIZE content, POINT scroll, int barExtent);
// The same bars and placement for a scale given by the caller (fit to window off).
FitLayout LayoutAtScale(SIZE window, SIZE content, POINT scroll, int barExtent, int scale);

}  // namespace platform
