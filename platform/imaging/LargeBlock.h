#pragma once
// Memory for a picture: its bitmap and its JPEG stream, tens or hundreds of megabytes that are
// written once from start to end as the picture is read. A block of 2 MiB or more is a mapping of
// its own, aligned to 2 MiB and advised for transparent huge pages, so that the first touch of a
// new picture's memory costs one fault per 2 MiB instead of one per 4 KiB (a 100-megapixel bitmap:
// some 150 faults instead of 75,000, a few milliseconds instead of a hundred); where the system
// gives no huge pages it is an ordinary mapping. A thread of its own faults a new block in ahead of
// the decoder and unmaps a freed one, so that neither (nor the kernel's reclaim and compaction for
// huge pages) holds the user-interface thread; a freed block goes back to the system within
// milliseconds. Smaller blocks come from the heap.

#include <cstddef>
#include <new>

namespace platform {

// The size from which a block is a mapping of its own.
inline constexpr std::size_t kLargeBlockBytes = std::size_t{2} << 20;

// Whether memory held for a picture is kept for the next one, which wants wanted bytes: a large
// block when it wants exactly as much (a camera's pictures, upright or turned), a heap block when
// it fits (so small pictures in a row do not fault, and at most 2 MiB go unused).
inline bool KeepsFor(std::size_t held, std::size_t wanted) {
  return wanted == held || (wanted <= held && held < kLargeBlockBytes);
}

// nullptr when the memory is refused. Never throws.
void* AllocateLarge(std::size_t bytes) noexcept;
// bytes as given to AllocateLarge.
void FreeLarge(void* block, std::size_t bytes) noexcept;

// For containers of a picture's bytes.
template <class T>
struct LargeAllocator {
  using value_type = T;
  LargeAllocator() = default;
  template <class U>
  LargeAllocator(const LargeAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    void* block = AllocateLarge(n * sizeof(T));
    if (!block) throw std::bad_alloc();
    return static_cast<T*>(block);
  }
  void deallocate(T* block, std::size_t n) noexcept { FreeLarge(block, n * sizeof(T)); }
  template <class U>
  bool operator==(const LargeAllocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace platform
