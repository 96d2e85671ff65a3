#pragma once
// The imaging kit's painting core, private to the platform (it speaks Qt): a bitmap stretched into
// a rectangle, nearest neighbour, the way the system's colour-on-colour stretching drops or
// repeats rows and columns.
//
// The part of the stretched picture that the window shows is kept, with its column table, and made
// again only when the picture, its rectangle or the window's size change; a paint then copies the
// part it repaints from it, which costs about a memcpy of the pane's pixels. Making it reads each
// shown row of the picture whole from memory, 19 MB for a 6000 x 4000 picture in a 1920 x 1080
// pane: so it goes eight pixels at a time where the processor gathers, the next row prefetched,
// and a large picture's rows in bands side by side on a few threads kept for it.

#include <QImage>
#include <cstdint>
#include <vector>

#include "platform/imaging/Dib.h"

class QPainter;

namespace platform {

class StretchCache {
 public:
  // Forgets what is kept (the picture changed); the memory stays for the next picture.
  void Reset() { m_valid = false; }

 private:
  friend void StretchDraw(QPainter&, const CDib&, const RECT&, const RECT&, const RECT&, StretchCache&);
  struct Key {
    const CDib* dib = nullptr;
    RECT dest{}, client{};
    bool operator==(const Key& o) const;
  };
  bool m_valid = false;
  Key m_key;
  std::vector<std::uint32_t> m_columns;  // source column of each kept column
  QImage m_scaled;                       // dest intersected with client, stretched
};

// Draws dib stretched into dest (its size is the drawn size), limited to visible and to client
// (the painter's window, from 0, 0), all in the painter's logical coordinates. 8-bit bitmaps go
// through their colour table.
void StretchDraw(QPainter& painter, const CDib& dib, const RECT& dest, const RECT& visible,
                 const RECT& client, StretchCache& cache);

}  // namespace platform
