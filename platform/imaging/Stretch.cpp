#include "platform/imaging/Stretch.h"

#include <QPaintEngine>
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

// Fills area (logical coordinates inside dest) into pixels where logical (x, y) is at
// bits + (y + dy) * bytesPerLine + (x + dx) * 4.
void Fill(const CDib& dib, const RECT& dest, const Area& area, const std::uint32_t* columns, LONG columnsFrom,
          const std::array<QRgb, 256>* table, uchar* bits, qsizetype bytesPerLine, LONG dx, LONG dy) {
  const std::int64_t H = dib.GetHeight();
  const LONG dh = dest.bottom - dest.top;
  const std::size_t width = static_cast<std::size_t>(area.right - area.left);
  const std::uint32_t* column = columns + (area.left - columnsFrom);
  const BYTE* lastRow = nullptr;
  QRgb* lastLine = nullptr;
  for (LONG y = area.top; y < area.bottom; ++y) {
    const BYTE* row = dib.GetRow(static_cast<int>((y - dest.top) * H / dh));
    auto* px = reinterpret_cast<QRgb*>(bits + (y + dy) * bytesPerLine) + (area.left + dx);
    if (row == lastRow) {
      // A repeated source row: the same pixels as the line above.
      std::memcpy(px, lastLine, width * sizeof(QRgb));
    } else if (table) {
      for (std::size_t i = 0; i < width; ++i) px[i] = (*table)[row[column[i]]];
    } else {
      for (std::size_t i = 0; i < width; ++i) {
        const BYTE* p = row + std::size_t{column[i]} * 3;
        px[i] = 0xFF000000u | (QRgb{p[0]} << 16) | (QRgb{p[1]} << 8) | QRgb{p[2]};
      }
    }
    lastRow = row;
    lastLine = px;
  }
}

// The image the painter's pixels live in, when they can be written as 0xAARRGGBB words at a
// whole-pixel offset from the logical coordinates; null otherwise (a scaled or rotated painter,
// a high-density screen, another pixel format, a device that is not an image).
QImage* WritableTarget(QPainter& painter, LONG* dx, LONG* dy) {
  QPaintEngine* engine = painter.paintEngine();
  if (!engine || engine->type() != QPaintEngine::Raster) return nullptr;
  QPaintDevice* device = engine->paintDevice();
  if (!device || device->devType() != QInternal::Image) return nullptr;
  auto* image = static_cast<QImage*>(device);
  switch (image->format()) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
      break;
    default:
      return nullptr;
  }
  // Writing must not make the painter's image a copy of itself.
  if (!image->isDetached() || image->devicePixelRatio() != 1.0) return nullptr;
  const QTransform t = painter.deviceTransform();
  if (t.type() > QTransform::TxTranslate) return nullptr;
  if (t.dx() != static_cast<LONG>(t.dx()) || t.dy() != static_cast<LONG>(t.dy())) return nullptr;
  *dx = static_cast<LONG>(t.dx());
  *dy = static_cast<LONG>(t.dy());
  return image;
}

}  // namespace

void StretchDraw(QPainter& painter, const CDib& dib, const RECT& dest, const RECT& visible,
                 const RECT& client, StretchCache& cache) {
  const LONG dw = dest.right - dest.left;
  const LONG dh = dest.bottom - dest.top;
  const Area drawn = Intersect(Intersect(FromRect(dest), FromRect(visible)), FromRect(client));
  if (dib.IsEmpty() || dw <= 0 || dh <= 0 || drawn.Empty()) return;

  // Columns for all of dest that the window shows, so that any later paint of the same picture
  // in the same place finds them made.
  const StretchCache::Key key{dest.left, dw, std::max(dest.left, client.left),
                              std::min(dest.right, client.right), dib.GetWidth()};
  if (!(cache.m_columnsFor == key)) {
    const std::int64_t W = dib.GetWidth();
    cache.m_columns.resize(static_cast<std::size_t>(key.to - key.from));
    for (LONG x = key.from; x < key.to; ++x) {
      cache.m_columns[static_cast<std::size_t>(x - key.from)] =
          static_cast<std::uint32_t>((x - dest.left) * W / dw);
    }
    cache.m_columnsFor = key;
  }
  std::array<QRgb, 256> table{};
  if (dib.HasColorTable()) {
    for (std::size_t i = 0; i < 256; ++i) {
      const COLORREF c = dib.GetColorTable()[i];
      table[i] = qRgb(GetRValue(c), GetGValue(c), GetBValue(c));
    }
  }
  const std::array<QRgb, 256>* indexed = dib.HasColorTable() ? &table : nullptr;

  LONG dx = 0, dy = 0;
  if (QImage* target = WritableTarget(painter, &dx, &dy)) {
    // Straight into the painter's pixels, inside the area the painter may touch (its system clip,
    // in device coordinates), so nothing outside this window's part of the image changes.
    const Area bounds{-dx, -dy, target->width() - dx, target->height() - dy};
    uchar* bits = target->bits();
    const qsizetype bytesPerLine = target->bytesPerLine();
    const QRegion clip = painter.paintEngine()->systemClip();
    auto fillPart = [&](const Area& part) {
      const Area a = Intersect(Intersect(part, drawn), bounds);
      if (!a.Empty())
        Fill(dib, dest, a, cache.m_columns.data(), key.from, indexed, bits, bytesPerLine, dx, dy);
    };
    if (clip.isEmpty()) {
      fillPart(drawn);
    } else {
      for (const QRect& r : clip)
        fillPart({r.left() - dx, r.top() - dy, r.right() + 1 - dx, r.bottom() + 1 - dy});
    }
    return;
  }
  // Any other painter: through a scratch image of the window's size, kept for the next paint.
  const QSize size(client.right - client.left, client.bottom - client.top);
  if (cache.m_scratch.size() != size) cache.m_scratch = QImage(size, QImage::Format_RGB32);
  if (cache.m_scratch.isNull()) return;
  Fill(dib, dest, drawn, cache.m_columns.data(), key.from, indexed, cache.m_scratch.bits(),
       cache.m_scratch.bytesPerLine(), -client.left, -client.top);
  const QRect part(drawn.left - client.left, drawn.top - client.top, drawn.right - drawn.left,
                   drawn.bottom - drawn.top);
  painter.drawImage(QPoint(drawn.left, drawn.top), cache.m_scratch, part);
}

}  // namespace platform
