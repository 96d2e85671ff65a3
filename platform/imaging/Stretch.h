#pragma once
// The imaging kit's painting core, private to the platform (it speaks Qt): a bitmap stretched into
// a rectangle, nearest neighbour, the way the system's colour-on-colour stretching drops or
// repeats rows and columns. Only the pixels of the area being painted are made, and they are
// written straight into the pixels the painter paints on (the window's backing store) whenever
// that is a plain 32-bit image, so a paint neither allocates nor copies anything of the pane's
// size.

#include <QImage>
#include <cstdint>
#include <vector>

#include "platform/imaging/Dib.h"

class QPainter;

namespace platform {

// What a paint may keep between paints: the source column of every destination column and a
// scratch image for painters whose pixels cannot be written directly. Both are rebuilt only when
// the picture's width, its rectangle or the pane's size change.
class StretchCache {
 public:
  // Forgets the columns (the picture changed).
  void Reset() { m_columnsFor = {}; }

 private:
  friend void StretchDraw(QPainter&, const CDib&, const RECT&, const RECT&, const RECT&, StretchCache&);
  struct Key {
    LONG destLeft = 0, destWidth = 0, from = 0, to = 0;
    int pictureWidth = 0;
    bool operator==(const Key&) const = default;
  };
  Key m_columnsFor;
  std::vector<std::uint32_t> m_columns;  // source column of destination column from + i
  QImage m_scratch;
};

// Draws dib stretched into dest (its size is the drawn size), limited to visible and to client
// (the painter's window, from 0, 0), all in the painter's logical coordinates. 8-bit bitmaps go
// through their colour table.
void StretchDraw(QPainter& painter, const CDib& dib, const RECT& dest, const RECT& visible,
                 const RECT& client, StretchCache& cache);

}  // namespace platform
