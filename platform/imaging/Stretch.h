#pragma once
// The imaging kit's painting core, private to the platform (it speaks Qt): a bitmap stretched into
// a rectangle, nearest neighbour, the way the system's colour-on-colour stretching drops or
// repeats rows and columns.
//
// A paint that draws straight into a 32-bit image (the window's backing store, a plain image)
// stretches into that image's own pixels, limited to what it repaints: the window keeps what it
// was painted, so nothing of the pane's size is kept here, and a new picture costs one pass, not a
// stretch and then a copy. Any other device gets the repainted part stretched into an image made
// for the paint and drawn. Only the column table is kept, made again when the picture, its
// rectangle or the window's size change. A new 6000 x 4000 picture in a 1920 x 1080 pane reads
// each shown row whole from memory, 19 MB: so it goes eight pixels at a time where the processor
// gathers, the next row prefetched, and where much is read or written, in bands of rows side by
// side on a few threads kept for it.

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
  std::vector<std::uint32_t> m_columns;  // source column of each shown column (dest within client)
};

// Draws dib stretched into dest (its size is the drawn size), limited to visible and to client
// (the painter's window, from 0, 0), all in the painter's logical coordinates. 8-bit bitmaps go
// through their colour table.
void StretchDraw(QPainter& painter, const CDib& dib, const RECT& dest, const RECT& visible,
                 const RECT& client, StretchCache& cache);

}  // namespace platform
