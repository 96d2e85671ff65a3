#include "platform/imaging/Stretch.h"

#include <QPainter>
#include <algorithm>
#include <array>
#include <cstring>

namespace platform {
namespace {

struct Area {
  LONG left, top, right, bottom;
  bool Empty() const { return right <= left || bottom <= top; }
};

Area Intersect(const Area& a, const Area& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
          std::min(a.bottom, b.bottom)};
}

Area FromRect(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }

// One 24-bit pixel (R, G, B in memory) as 0xFFRRGGBB from a four-byte load; the fourth byte read
// belongs to the next pixel or the row's padding.
inline QRgb Wide(const BYTE* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return 0xFF000000u | (__builtin_bswap32(v) >> 8);
}

// Fills area (inside dest) of out, whose pixel (0, 0) is at logical (originX, originY).
void Fill(const CDib& dib, const RECT& dest, const Area& area, const std::vector<std::uint32_t>& columns,
          LONG columnsFrom, QImage& out, LONG originX, LONG originY) {
  const std::int64_t H = dib.GetHeight();
  const LONG dh = dest.bottom - dest.top;
  const std::size_t width = static_cast<std::size_t>(area.right - area.left);
  const std::uint32_t* column = columns.data() + (area.left - columnsFrom);
  std::array<QRgb, 256> table{};
  const bool indexed = dib.HasColorTable();
  if (indexed) {
    for (std::size_t i = 0; i < 256; ++i) {
      const COLORREF c = dib.GetColorTable()[i];
      table[i] = qRgb(GetRValue(c), GetGValue(c), GetBValue(c));
    }
  }
  // A four-byte load of the last pixel would read past the last row; the columns that reach it
  // come last, since the table only grows.
  const std::uint32_t last = static_cast<std::uint32_t>(dib.GetWidth() - 1);
  std::size_t wide = width;
  while (wide > 0 && column[wide - 1] >= last) --wide;
  const BYTE* lastRow = nullptr;
  const QRgb* lastLine = nullptr;
  for (LONG y = area.top; y < area.bottom; ++y) {
    const BYTE* row = dib.GetRow(static_cast<int>((y - dest.top) * H / dh));
    auto* px = reinterpret_cast<QRgb*>(out.scanLine(y - originY)) + (area.left - originX);
    if (row == lastRow) {
      // A repeated source row: the same pixels as the line above.
      std::memcpy(px, lastLine, width * sizeof(QRgb));
    } else if (indexed) {
      for (std::size_t i = 0; i < width; ++i) px[i] = table[row[column[i]]];
    } else {
      for (std::size_t i = 0; i < wide; ++i) px[i] = Wide(row + std::size_t{column[i]} * 3);
      for (std::size_t i = wide; i < width; ++i) {
        const BYTE* p = row + std::size_t{column[i]} * 3;
        px[i] = qRgb(p[0], p[1], p[2]);
      }
    }
    lastRow = row;
    lastLine = px;
  }
}

}  // namespace

bool StretchCache::Key::operator==(const Key& o) const {
  auto same = [](const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
  };
  return dib == o.dib && same(dest, o.dest) && same(client, o.client);
}

void StretchDraw(QPainter& painter, const CDib& dib, const RECT& dest, const RECT& visible,
                 const RECT& client, StretchCache& cache) {
  const LONG dw = dest.right - dest.left;
  const LONG dh = dest.bottom - dest.top;
  const Area shown = Intersect(FromRect(dest), FromRect(client));
  if (dib.IsEmpty() || dw <= 0 || dh <= 0 || shown.Empty()) return;
  const Area drawn = Intersect(shown, FromRect(visible));
  if (drawn.Empty()) return;

  const StretchCache::Key key{&dib, dest, client};
  if (!cache.m_valid || !(cache.m_key == key)) {
    cache.m_valid = false;
    const QSize size(shown.right - shown.left, shown.bottom - shown.top);
    // Memory only when the shown size changes: pictures of one size in one window reuse it.
    if (cache.m_scaled.size() != size) cache.m_scaled = QImage(size, QImage::Format_RGB32);
    if (cache.m_scaled.isNull()) return;
    const std::int64_t W = dib.GetWidth();
    cache.m_columns.resize(static_cast<std::size_t>(size.width()));
    for (LONG x = shown.left; x < shown.right; ++x) {
      cache.m_columns[static_cast<std::size_t>(x - shown.left)] =
          static_cast<std::uint32_t>((x - dest.left) * W / dw);
    }
    Fill(dib, dest, shown, cache.m_columns, shown.left, cache.m_scaled, shown.left, shown.top);
    cache.m_key = key;
    cache.m_valid = true;
  }
  const QRect part(drawn.left - shown.left, drawn.top - shown.top, drawn.right - drawn.left,
                   drawn.bottom - drawn.top);
  painter.drawImage(QPoint(drawn.left, drawn.top), cache.m_scaled, part);
}

}  // namespace platform
