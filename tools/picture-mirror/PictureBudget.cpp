#include "tools/picture-mirror/PictureBudget.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>

#include "tools/picture-mirror/HeifDecoder.h"

namespace mirror {
namespace {

bool Is(const char* loader, const char* kind) { return std::strstr(loader, kind) != nullptr; }

// libtiff reads from the file's bytes in memory.
struct TiffBytes {
  std::string_view bytes;
  toff_t at = 0;
};

tmsize_t TiffRead(thandle_t handle, void* into, tmsize_t size) {
  auto* t = static_cast<TiffBytes*>(handle);
  if (size < 0 || t->at >= t->bytes.size()) return 0;
  const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(size), t->bytes.size() - t->at);
  std::memcpy(into, t->bytes.data() + t->at, n);
  t->at += n;
  return static_cast<tmsize_t>(n);
}
tmsize_t TiffWrite(thandle_t, void*, tmsize_t) { return -1; }
toff_t TiffSeek(thandle_t handle, toff_t offset, int whence) {
  auto* t = static_cast<TiffBytes*>(handle);
  const toff_t base = whence == SEEK_CUR ? t->at : whence == SEEK_END ? t->bytes.size() : 0;
  t->at = base + offset;
  return t->at;
}
int TiffClose(thandle_t) { return 0; }
toff_t TiffSize(thandle_t handle) { return static_cast<TiffBytes*>(handle)->bytes.size(); }
int TiffMap(thandle_t, void**, toff_t*) { return 0; }
void TiffUnmap(thandle_t, void*, toff_t) {}
int TiffQuiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// The most libvips reads of a TIFF at once: a whole strip, or a whole row of tiles (its tile
// cache). libtiff allocates the strip as its header says, however few bytes the file has for it.
// Unreadable: the whole picture, as if it were one strip.
std::uint64_t TiffLargestRead(std::string_view bytes, std::uint64_t whole) {
  TiffBytes source{bytes};
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetErrorHandlerExtR(options, TiffQuiet, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options, TiffQuiet, nullptr);
  TIFF* tiff = TIFFClientOpenExt("picture", "rm", &source, TiffRead, TiffWrite, TiffSeek, TiffClose, TiffSize,
                                 TiffMap, TiffUnmap, options);
  TIFFOpenOptionsFree(options);
  if (!tiff) return whole;
  std::uint64_t largest = whole;
  if (TIFFIsTiled(tiff)) {
    std::uint32_t width = 0, tileWidth = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tileWidth);
    const std::uint64_t across = tileWidth ? (std::uint64_t{width} + tileWidth - 1) / tileWidth : 0;
    largest = TIFFTileSize64(tiff) * across;
  } else {
    largest = TIFFStripSize64(tiff);
  }
  TIFFClose(tiff);
  return largest ? largest : whole;
}

}  // namespace

namespace {
std::atomic<int> g_working{0};  // preparations working, not waiting
}  // namespace

PreparationWatch::PreparationWatch(const ConvertBudget& budget) : m_budget(budget), m_cpuLast(Cpu()) {
  ++g_working;
}

std::chrono::nanoseconds PreparationWatch::Cpu() const {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

bool PreparationWatch::GivenUp() const {
  return (m_budget.cancel && m_budget.cancel->load(std::memory_order_relaxed)) ||
         std::chrono::steady_clock::now() >= m_budget.deadline;
}

bool PreparationWatch::Over() const {
  if (GivenUp()) return true;
  std::lock_guard lock(m_cpuMutex);
  const std::chrono::nanoseconds now = Cpu();
  m_cpuSpent += (now - m_cpuLast) / std::max(1, g_working.load());
  m_cpuLast = now;
  return m_cpuSpent >= kPreparationCpu;
}

void PreparationWatch::Wait() const {
  Over();  // what it spent so far
  --g_working;
}

void PreparationWatch::Resume() const {
  ++g_working;
  std::lock_guard lock(m_cpuMutex);
  m_cpuLast = Cpu();
}

std::string PreparationWatch::Why() const {
  if (m_budget.cancel && m_budget.cancel->load(std::memory_order_relaxed)) return "given up";
  return "too slow to prepare (over its time budget)";
}

void PreparationWatch::OnEval(VipsImage* image, VipsProgress* progress, PreparationWatch* watch) {
  if (!watch->Over()) return;
  // The image computed (progress->im) is the one whose sink looks for the kill.
  vips_image_set_kill(progress && progress->im ? progress->im : image, TRUE);
}

void PreparationWatch::Follow(VipsImage* image) {
  Release();
  m_followed = image;
  g_object_ref(image);
  vips_image_set_progress(image, TRUE);
  m_handler = g_signal_connect(image, "eval", G_CALLBACK(OnEval), this);
}

void PreparationWatch::Release() {
  if (!m_followed) return;
  g_signal_handler_disconnect(m_followed, m_handler);
  g_object_unref(m_followed);
  m_followed = nullptr;
}

PreparationWatch::~PreparationWatch() {
  Release();
  --g_working;
}

LoaderHold LoaderHolds(const char* loader, VipsImage* header, std::string_view bytes, std::uint64_t element) {
  const std::uint64_t pixels = std::uint64_t(header->Xsize) * std::uint64_t(header->Ysize);
  LoaderHold hold;
  if (Is(loader, "Heif")) {
    // libde265 decodes into its own planes at the stream's depth, with a few bytes a pixel of
    // its own (prediction and deblocking data), libheif copies them and converts the whole
    // picture into the interleaved one that libvips reads rows from (an alpha plane is a second
    // picture); and it extracts the stream from the file. Measured: 10 bytes a pixel for 8-bit
    // RGB, 19 for 10-bit RGBA, about twice the output's and 4 more (with the mirror's decoder as
    // with libheif's own: a 24 MP photograph's preparation peaks at 175 MiB with either).
    // libde265 allocates what the stream configures, which may be more than the file's items say.
    const std::uint64_t streams = std::min(HevcPixels(bytes), kMaxDecodedBytes);
    hold.whole = std::max(pixels, streams) * (2 * element + 4) + bytes.size();
  } else if (Is(loader, "Jxl")) {
    // libjxl fills libvips's output buffer and keeps its own planes, four-byte floats, beside.
    hold.whole = pixels * (element + 4 * static_cast<std::uint64_t>(header->Bands));
  } else if (Is(loader, "Gif")) {
    hold.whole = pixels * 8;  // libnsgif's 32-bit frame, and libvips's copy of it
  } else if (Is(loader, "Magick")) {
    // ImageMagick's 16-bit pixel cache of four channels (never on disk: StartConverter), and
    // libvips's copy.
    hold.whole = pixels * (8 + element);
  } else if (Is(loader, "Webp")) {
    // libwebp decodes the whole frame as RGBA, at the size it scales to, and libvips keeps a
    // frame of its own beside it (measured: 9 bytes a pixel with the JPEG written).
    hold.perPixel = 8;
    hold.shrinks = true;
  } else if (Is(loader, "Png")) {
    if (vips_image_get_typeof(header, "interlaced")) hold.whole = pixels * element;
  } else if (Is(loader, "Tiff")) {
    hold.whole = TiffLargestRead(bytes, pixels * element);
  }
  return hold;
}

bool WithinJpegWork(const JpegLayout& layout, std::string* why) {
  if (layout.work > kMaxJpegWork) {
    *why = "too much work to decode (" + std::to_string(layout.scans) + " scans over " +
           std::to_string(layout.width) + " x " + std::to_string(layout.height) + " pixels)";
    return false;
  }
  return true;
}

std::uint64_t PreparationBytes(std::uint64_t file, const LoaderHold& hold, std::uint64_t heldPerPixel,
                               std::uint64_t pixels) {
  return file + hold.whole + pixels * (kWrittenBytesPerPixel + hold.perPixel + heldPerPixel);
}

std::uint64_t PixelsWithinMemory(std::uint64_t file, const LoaderHold& hold, std::uint64_t heldPerPixel) {
  const std::uint64_t fixed = PreparationBytes(file, hold, heldPerPixel, 0);
  const std::uint64_t perPixel = PreparationBytes(file, hold, heldPerPixel, 1) - fixed;
  return fixed < kPreparationBytes ? (kPreparationBytes - fixed) / perPixel : 0;
}

namespace {
// This process's preparations.
std::mutex g_shareMutex;
std::condition_variable g_shareFreed;
std::uint64_t g_shared = 0;  // held by every preparation together

// The slots of the mirror's converters, when this process is one of them
// (ShareMemoryWithOtherProcesses).
MemorySlots* g_slots = nullptr;
int g_slotsFd = -1, g_slot = -1;

// The slots, held against the other converters for a look and a change.
class SlotsLock {
 public:
  SlotsLock() { Set(F_WRLCK); }
  ~SlotsLock() { Set(F_UNLCK); }
  SlotsLock(const SlotsLock&) = delete;
  SlotsLock& operator=(const SlotsLock&) = delete;

 private:
  static void Set(short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    while (::fcntl(g_slotsFd, F_SETLKW, &lock) != 0 && errno == EINTR) {
    }
  }
};

// This converter's slot holds `bytes` if the others leave room for them, or if they hold nothing;
// otherwise nothing.
bool TakeSlot(std::uint64_t bytes) {
  const SlotsLock lock;
  std::uint64_t others = 0;
  for (int i = 0; i < kMemorySlots; ++i)
    if (i != g_slot) others += g_slots->held[i].load();
  const bool room = others == 0 || others + bytes <= kPreparationBytes;
  g_slots->held[g_slot] = room ? bytes : 0;
  return room;
}

}  // namespace

bool ShareMemoryWithOtherProcesses(int fd, int slot) {
  struct stat st {};
  if (slot < 0 || slot >= kMemorySlots || ::fstat(fd, &st) != 0 ||
      st.st_size < static_cast<off_t>(sizeof(MemorySlots)))
    return false;
  void* slots = ::mmap(nullptr, sizeof(MemorySlots), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (slots == MAP_FAILED) return false;
  g_slots = static_cast<MemorySlots*>(slots);
  g_slotsFd = fd;
  g_slot = slot;
  return true;
}

bool MemoryShare::Hold(std::uint64_t bytes, const PreparationWatch& watch) {
  if (g_slots) {
    // Among processes no signal says that another has let go: a look every 20 ms.
    bool held = TakeSlot(bytes);
    if (!held) {
      watch.Wait();
      while (!(held = TakeSlot(bytes)) && !watch.GivenUp())
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      watch.Resume();
    }
    m_bytes = held ? bytes : 0;
    return held;
  }
  std::unique_lock lock(g_shareMutex);
  g_shared -= m_bytes;
  m_bytes = 0;
  g_shareFreed.notify_all();
  if (g_shared > 0 && g_shared + bytes > kPreparationBytes) {
    watch.Wait();
    while (g_shared > 0 && g_shared + bytes > kPreparationBytes && !watch.GivenUp())
      g_shareFreed.wait_for(lock, std::chrono::milliseconds(20));
    watch.Resume();
    if (g_shared > 0 && g_shared + bytes > kPreparationBytes) return false;
  }
  g_shared += bytes;
  m_bytes = bytes;
  return true;
}

MemoryShare::~MemoryShare() {
  if (g_slots) {
    if (m_bytes) g_slots->held[g_slot] = 0;
    return;
  }
  std::lock_guard lock(g_shareMutex);
  g_shared -= m_bytes;
  g_shareFreed.notify_all();
}

}  // namespace mirror
