#include "platform/imaging/LargeBlock.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

namespace platform {
namespace {

constexpr std::size_t kHugePage = kLargeBlockBytes;
constexpr std::size_t kPage = 4096;

std::size_t RoundUp(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

}  // namespace

void* AllocateLarge(std::size_t bytes) noexcept {
  if (bytes < kHugePage) return std::malloc(bytes ? bytes : 1);
  const std::size_t length = RoundUp(bytes, kPage);
  if (length < bytes || length > SIZE_MAX - kHugePage) return nullptr;
  // Mapped with room to start on a 2 MiB boundary; what lies before and after is given back, so
  // the block holds whole huge pages but for its last part, which takes ordinary pages.
  const std::size_t mapped = length + kHugePage - kPage;
  void* at = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (at == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(at);
  const std::uintptr_t aligned = RoundUp(start, kHugePage);
  if (aligned > start) ::munmap(at, aligned - start);
  const std::uintptr_t end = start + mapped;
  if (end > aligned + length) ::munmap(reinterpret_cast<void*>(aligned + length), end - (aligned + length));
  // Only advice: without huge pages (disabled, or none free) the block is the same, in small pages.
  ::madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(aligned);
}

void FreeLarge(void* block, std::size_t bytes) noexcept {
  if (!block) return;
  if (bytes < kHugePage) {
    std::free(block);
    return;
  }
  ::munmap(block, RoundUp(bytes, kPage));
}

}  // namespace platform
