/*
 * Turns registered icon resources into Qt images: an id is looked up, one image is picked by width
 * or all are taken, and their XPM lines are decoded.
 */
#include "platform/afx/ResourceImages.h"

#include "platform/afx/Resources.h"

namespace {
// Compares widths only; on a tie the earlier image stays. With widths 16, 32 and 48, size 24 picks
// 32 and size 64 picks 48. Null when the icon has no images.
const IconImageResource* ClosestImage(const IconResource& icon, int size) {
  const IconImageResource* best = nullptr;
  for (const auto& image : icon.images) {
    if (!best) {
      best = &image;
      continue;
    }
    const bool fits = image.width >= size, bestFits = best->width >= size;
    if (fits && (!bestFits || image.width < best->width))
      best = &image;
    else if (!fits && !bestFits && image.width > best->width)
      best = &image;
  }
  return best;
}

QImage Decode(const IconImageResource& image) {
  // QImage reads the XPM header from the first line, so an empty array must not reach it.
  if (image.xpm.empty()) return {};
  return QImage(image.xpm.data());
}
}  // namespace

namespace platform {

QImage IconImageFromResource(UINT id, int size) {
  const IconResource* icon = FindIconResource(id);
  if (!icon) return {};
  const IconImageResource* image = ClosestImage(*icon, size);
  return image ? Decode(*image) : QImage();
}

QPixmap IconPixmapFromResource(UINT id, int size) {
  return QPixmap::fromImage(IconImageFromResource(id, size));
}

QIcon IconFromResource(UINT id) {
  const IconResource* icon = FindIconResource(id);
  if (!icon) return {};
  QIcon result;
  for (const auto& image : icon->images) {
    QImage decoded = Decode(image);
    // An image that fails to decode is skipped, and the others still make up the icon.
    if (!decoded.isNull()) result.addPixmap(QPixmap::fromImage(decoded));
  }
  return result;
}

}  // namespace platform
