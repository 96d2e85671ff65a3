#include "platform/imaging/Stretch.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace platform {

QImage StretchVisible(const CDib& dib, const RECT& dest, const RECT& visible, POINT* origin) {
  const LONG dw = dest.right - dest.left;
  const LONG dh = dest.bottom - dest.top;
  const LONG left = std::max(dest.left, visible.left);
  const LONG top = std::max(dest.top, visible.top);
  const LONG right = std::min(dest.right, visible.right);
  const LONG bottom = std::min(dest.bottom, visible.bottom);
  if (dib.IsEmpty() || dw <= 0 || dh <= 0 || right <= left || bottom <= top) return {};
  QImage out(right - left, bottom - top, QImage::Format_RGB32);
  if (out.isNull()) return {};
  if (origin) *origin = POINT{left, top};

  const std::int64_t W = dib.GetWidth(), H = dib.GetHeight();
  // Source column of every visible destination column, computed once per paint.
  std::vector<std::uint32_t> column(static_cast<std::size_t>(right - left));
  for (LONG x = left; x < right; ++x) {
    column[static_cast<std::size_t>(x - left)] = static_cast<std::uint32_t>((x - dest.left) * W / dw);
  }
  std::array<QRgb, 256> table{};
  if (dib.HasColorTable()) {
    for (std::size_t i = 0; i < 256; ++i) {
      const COLORREF c = dib.GetColorTable()[i];
      table[i] = qRgb(GetRValue(c), GetGValue(c), GetBValue(c));
    }
  }
  const bool indexed = dib.HasColorTable();
  const BYTE* lastRow = nullptr;
  for (LONG y = top; y < bottom; ++y) {
    const BYTE* row = dib.GetRow(static_cast<int>((y - dest.top) * H / dh));
    auto* px = reinterpret_cast<QRgb*>(out.scanLine(y - top));
    if (row == lastRow) {
      // A repeated source row: the same pixels as the line above.
      std::copy_n(reinterpret_cast<const QRgb*>(out.constScanLine(y - top - 1)), column.size(), px);
      continue;
    }
    lastRow = row;
    if (indexed) {
      for (std::size_t i = 0; i < column.size(); ++i) px[i] = table[row[column[i]]];
    } else {
      for (std::size_t i = 0; i < column.size(); ++i) {
        const BYTE* p = row + std::size_t{column[i]} * 3;
        px[i] = qRgb(p[0], p[1], p[2]);
      }
    }
  }
  return out;
}

}  // namespace platform
