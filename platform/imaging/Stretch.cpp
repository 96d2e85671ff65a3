#include "platform/imaging/Stretch.h"

#include <immintrin.h>

#include <QPaintEngine>
#include <QPainter>
#include <QRegion>
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/private/TestHooks.h"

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

// Eight pixels at a time where the processor gathers: the same four-byte loads as Wide, then one
// byte shuffle per pixel. Returns how many of count it did (a multiple of eight).
__attribute__((target("avx2"))) std::size_t StretchWideAvx2(const BYTE* row, const BYTE* next,
                                                            const std::uint32_t* column, std::size_t count,
                                                            QRgb* px) {
  const __m256i order = _mm256_setr_epi8(2, 1, 0, -1, 6, 5, 4, -1, 10, 9, 8, -1, 14, 13, 12, -1, 2, 1, 0, -1,
                                         6, 5, 4, -1, 10, 9, 8, -1, 14, 13, 12, -1);
  const __m256i opaque = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    if (next != row) {
      __builtin_prefetch(next + std::size_t{column[i]} * 3);
      __builtin_prefetch(next + std::size_t{column[i + 4]} * 3);
    }
    const __m256i at = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(column + i));
    const __m256i offsets = _mm256_add_epi32(at, _mm256_add_epi32(at, at));
    const __m256i rgb = _mm256_i32gather_epi32(reinterpret_cast<const int*>(row), offsets, 1);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(px + i),
                        _mm256_or_si256(_mm256_shuffle_epi8(rgb, order), opaque));
  }
  return i;
}

const bool g_gathers = __builtin_cpu_supports("avx2");

// Set by tests only, before the first stretch: the helpers tried, and the first whose start fails.
std::atomic<int> g_helpersTried{0}, g_helperFailingFrom{0};

// The stretch of a new large picture reads every row it shows from memory (19 MB for a 6000 x 4000
// picture in a 1920 x 1080 pane), more than one core can fetch in the time of a copy of the pane's
// pixels; so bands of rows are stretched side by side, by a few threads kept for it. Only the
// user-interface thread paints, and it waits for its bands: the pixels are the same either way.
class BandPool {
 public:
  static BandPool& Get() {
    static auto* pool = new BandPool;  // never destroyed: its threads live as long as the process
    return *pool;
  }
  int Bands() const { return m_helpers + 1; }
  // job(band) for every band below bands (at most Bands()); the caller does band 0.
  void Run(int bands, const std::function<void(int)>& job) {
    std::lock_guard running(m_run);
    if (bands <= 1) {
      if (bands == 1) job(0);
      return;
    }
    {
      std::lock_guard guard(m_lock);
      m_job = &job;
      m_bands = bands;
      m_pending = m_helpers;
      ++m_generation;
    }
    m_wake.notify_all();
    job(0);
    std::unique_lock guard(m_lock);
    m_done.wait(guard, [&] { return m_pending == 0; });
  }

 private:
  // A helper the system cannot give leaves fewer bands, never a pool half made: those started
  // already serve this pool, which lives as long as they do.
  BandPool() {
    const int tried = g_helpersTried.load();
    const int wanted =
        tried > 0 ? tried : std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, 4) - 1;
    const int failingFrom = g_helperFailingFrom.load();
    try {
      while (m_helpers < wanted) {
        const int band = m_helpers + 1;
        if (failingFrom > 0 && band >= failingFrom)
          throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        std::thread([this, band] { Serve(band); }).detach();
        m_helpers = band;
      }
    } catch (const std::system_error&) {
    }
  }
  [[noreturn]] void Serve(int band) {
    std::uint64_t seen = 0;
    std::unique_lock guard(m_lock);
    for (;;) {
      m_wake.wait(guard, [&] { return m_generation != seen; });
      seen = m_generation;
      if (band < m_bands) {
        const std::function<void(int)>* job = m_job;
        guard.unlock();
        (*job)(band);
        guard.lock();
      }
      if (--m_pending == 0) m_done.notify_one();
    }
  }

  int m_helpers = 0;  // set before any helper could read it, never changed after
  std::mutex m_run;   // one stretch at a time
  std::mutex m_lock;
  std::condition_variable m_wake, m_done;
  std::uint64_t m_generation = 0;
  const std::function<void(int)>* m_job = nullptr;
  int m_bands = 0;
  int m_pending = 0;
};

// Bands pay where the rows to read come from memory, or where there are many pixels to write (a
// small picture enlarged over a full-screen pane writes 6 MB from a few rows in the cache, which
// takes one core about a millisecond): below this many bytes of either, waking the helpers on a
// busy machine could cost more than it saves.
constexpr std::int64_t kSourceBytesPerBand = std::int64_t{4} << 20;
constexpr std::int64_t kWrittenBytesPerBand = std::int64_t{2} << 20;

// Fills rows top..bottom of area (inside dest) in the image whose row y - originY starts at
// lines + (y - originY) * stride, pixel (0, 0) at logical (originX, originY).
void FillRows(const CDib& dib, const RECT& dest, const Area& area, LONG top, LONG bottom,
              const std::uint32_t* column, BYTE* lines, std::size_t stride, LONG originX, LONG originY);

// Fills area (inside dest) of the image whose row y - originY starts at lines + (y - originY) *
// stride, pixel (0, 0) at logical (originX, originY); columns start at logical column columnsFrom.
void Fill(const CDib& dib, const RECT& dest, const Area& area, const std::vector<std::uint32_t>& columns,
          LONG columnsFrom, BYTE* lines, std::size_t stride, LONG originX, LONG originY) {
  const std::uint32_t* column = columns.data() + (area.left - columnsFrom);
  const LONG rows = area.bottom - area.top;
  const std::int64_t sourceBytes =
      std::min<std::int64_t>(rows, dib.GetHeight()) * static_cast<std::int64_t>(dib.GetStride());
  BandPool& pool = BandPool::Get();
  const std::int64_t writtenBytes = std::int64_t{rows} * (area.right - area.left) * 4;
  const int bands = static_cast<int>(std::clamp<std::int64_t>(
      std::max(sourceBytes / kSourceBytesPerBand, writtenBytes / kWrittenBytesPerBand), 1, pool.Bands()));
  pool.Run(bands, [&](int band) {
    const LONG top = area.top + static_cast<LONG>(std::int64_t{rows} * band / bands);
    const LONG bottom = area.top + static_cast<LONG>(std::int64_t{rows} * (band + 1) / bands);
    FillRows(dib, dest, area, top, bottom, column, lines, stride, originX, originY);
  });
}

// Where the painter paints into a 32-bit image, moved by whole pixels only, with nothing that would
// change a copied opaque pixel (opacity, composition, a clip of its own): the image and the move
// from logical to its pixels. What Qt repaints is its system clip, in the image's pixels.
struct Direct {
  QImage* image = nullptr;
  LONG dx = 0, dy = 0;
};

bool DirectTarget(QPainter& painter, Direct& out) {
  QPaintEngine* engine = painter.paintEngine();
  if (!engine || engine->type() != QPaintEngine::Raster) return false;
  QPaintDevice* device = engine->paintDevice();
  if (!device || device->devType() != QInternal::Image) return false;
  auto* image = static_cast<QImage*>(device);
  switch (image->format()) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
      break;
    default:
      return false;
  }
  if (painter.hasClipping() || painter.opacity() != 1.0 ||
      painter.compositionMode() != QPainter::CompositionMode_SourceOver)
    return false;
  const QTransform& t = painter.deviceTransform();
  if (t.type() > QTransform::TxTranslate) return false;
  const double dx = std::round(t.dx()), dy = std::round(t.dy());
  if (dx != t.dx() || dy != t.dy()) return false;
  out = {image, static_cast<LONG>(dx), static_cast<LONG>(dy)};
  return true;
}

void FillRows(const CDib& dib, const RECT& dest, const Area& area, LONG top, LONG bottom,
              const std::uint32_t* column, BYTE* lines, std::size_t stride, LONG originX, LONG originY) {
  const std::int64_t H = dib.GetHeight();
  const LONG dh = dest.bottom - dest.top;
  const std::size_t width = static_cast<std::size_t>(area.right - area.left);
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
  auto sourceRow = [&](LONG y) { return dib.GetRow(static_cast<int>((y - dest.top) * H / dh)); };
  for (LONG y = top; y < bottom; ++y) {
    const BYTE* row = sourceRow(y);
    auto* px = reinterpret_cast<QRgb*>(lines + static_cast<std::size_t>(y - originY) * stride) +
               (area.left - originX);
    // The next source row is fetched from memory while this one is stretched: a large picture's
    // rows are far apart, and the processor's own prefetch stops at every page.
    const BYTE* next = y + 1 < bottom ? sourceRow(y + 1) : row;
    if (row == lastRow) {
      // A repeated source row: the same pixels as the line above.
      std::memcpy(px, lastLine, width * sizeof(QRgb));
    } else if (indexed) {
      for (std::size_t i = 0; i < width; ++i) px[i] = table[row[column[i]]];
    } else {
      for (std::size_t i = g_gathers ? StretchWideAvx2(row, next, column, wide, px) : 0; i < wide; ++i) {
        if (next != row && (i & 3) == 0) __builtin_prefetch(next + std::size_t{column[i]} * 3);
        px[i] = Wide(row + std::size_t{column[i]} * 3);
      }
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
    const std::int64_t W = dib.GetWidth();
    cache.m_columns.resize(static_cast<std::size_t>(shown.right - shown.left));
    for (LONG x = shown.left; x < shown.right; ++x) {
      cache.m_columns[static_cast<std::size_t>(x - shown.left)] =
          static_cast<std::uint32_t>((x - dest.left) * W / dw);
    }
    cache.m_key = key;
    cache.m_valid = true;
  }

  Direct direct;
  if (DirectTarget(painter, direct)) {
    QImage& image = *direct.image;
    const QRect at(drawn.left + direct.dx, drawn.top + direct.dy, drawn.right - drawn.left,
                   drawn.bottom - drawn.top);
    const QRegion clip = painter.paintEngine()->systemClip();
    const QRegion parts = (clip.isEmpty() ? QRegion(image.rect()) : clip & image.rect()) & at;
    if (parts.isEmpty()) return;
    BYTE* lines = image.bits();  // detached here, once, before any band writes
    if (!lines) return;
    const auto stride = static_cast<std::size_t>(image.bytesPerLine());
    for (const QRect& r : parts) {
      const Area area{r.left() - direct.dx, r.top() - direct.dy, r.right() + 1 - direct.dx,
                      r.bottom() + 1 - direct.dy};
      Fill(dib, dest, area, cache.m_columns, shown.left, lines, stride, -direct.dx, -direct.dy);
    }
    return;
  }
  // Any other device: the repainted part, stretched for this paint only, then drawn.
  QImage part(drawn.right - drawn.left, drawn.bottom - drawn.top, QImage::Format_RGB32);
  if (part.isNull()) return;
  Fill(dib, dest, drawn, cache.m_columns, shown.left, part.bits(),
       static_cast<std::size_t>(part.bytesPerLine()), drawn.left, drawn.top);
  painter.drawImage(QPoint(drawn.left, drawn.top), part);
}

}  // namespace platform

namespace platform::hooks {

void SetStretchHelperStarts(int helpers, int failingFrom) {
  g_helpersTried = helpers;
  g_helperFailingFrom = failingFrom;
}

}  // namespace platform::hooks
