#pragma once
// The halftone palette of an 8-bit display and the ordered dither that reduces a colour picture
// to it. The palette is a 6 x 6 x 6 colour cube (entries 0..215, levels 0, 51, ..., 255, index
// 36 r + 6 g + b) followed by 40 further greys (entries 216..255) for grey pictures and the
// system's own use; the dither maps every pixel onto the cube.

#include "platform/imaging/Dib.h"

namespace platform {

const std::array<COLORREF, 256>& HalftonePalette();

// An 8-bit copy of a 24-bit picture in the halftone palette, dithered over an 8 x 8 ordered
// pattern anchored at the picture's top-left pixel. FALSE (out left empty) when the source is not
// a 24-bit picture or the memory is not there.
BOOL DitherToHalftone(const CDib& source, CDib& out);

}  // namespace platform
