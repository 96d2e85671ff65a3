#pragma once
// The imaging kit's painting core, private to the platform (it speaks Qt): the part of a bitmap
// stretched into a rectangle that falls inside the visible area, nearest neighbour, the way the
// system's colour-on-colour stretching drops or repeats rows and columns. Only the visible pixels
// are made, and nothing scaled is kept between paints.

#include <QImage>

#include "platform/imaging/Dib.h"

namespace platform {

// dest: where the whole bitmap goes (its size is the drawn size); visible: the area to fill, in
// the same coordinates. The result covers dest intersected with visible and starts at *origin;
// a null image when they do not meet. 8-bit bitmaps go through their colour table.
QImage StretchVisible(const CDib& dib, const RECT& dest, const RECT& visible, POINT* origin);

}  // namespace platform
