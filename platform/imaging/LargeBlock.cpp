#include "platform/imaging/LargeBlock.h"

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

namespace platform {
namespace {

constexpr std::size_t kHugePage = kLargeBlockBytes;
constexpr std::size_t kPage = 4096;
// What the helper faults in at a time, between looks at whether the block is still wanted: one
// huge page, since each call holds the address space's lock for reading, and the user-interface
// thread's own mappings (the heap's growth, a new block) wait for it.
constexpr std::size_t kPopulateStep = kLargeBlockBytes;

#ifndef MADV_POPULATE_WRITE
constexpr int MADV_POPULATE_WRITE = 23;  // Linux 5.14's, for headers older than the kernel
#endif

std::size_t RoundUp(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

// A new block's pages are faulted in and a freed one's given back by one thread of its own, beside the
// decoder that fills the block: the kernel's share of a new picture's memory (zeroing its pages, and where
// huge pages are short, reclaiming and compacting for them; unmapping the last picture's) is off the
// user-interface thread. Faulting in changes no byte (the kernel's MADV_POPULATE_WRITE), so the decoder may
// write the same pages at the same time; what it reaches first, it faults in itself, as without the helper.
class MemoryHelper {
 public:
  // nullptr when its thread cannot start: then blocks are freed at once and fault in as touched.
  static MemoryHelper* Get() {
    static MemoryHelper* helper = Start();  // never destroyed: its thread lives as long as the process
    return helper;
  }
  // False when the job could not be handed over (no memory for it).
  bool Populate(void* at, std::size_t length) noexcept { return Post({Job::populate, at, length}); }
  bool Unmap(void* at, std::size_t length) noexcept { return Post({Job::unmap, at, length}); }

 private:
  struct Job {
    enum Kind { populate, unmap } kind;
    void* at;
    std::size_t length;
  };
  static MemoryHelper* Start() {
    auto* helper = new (std::nothrow) MemoryHelper;
    if (!helper) return nullptr;
    try {
      std::thread([helper] { helper->Serve(); }).detach();
    } catch (const std::system_error&) {
      delete helper;
      return nullptr;
    }
    return helper;
  }
  bool Post(const Job& job) noexcept {
    try {
      std::lock_guard guard(m_lock);
      m_jobs.push_back(job);
    } catch (...) {
      return false;
    }
    m_wake.notify_one();
    return true;
  }
  // Whether the block is to be given back already: then there is no point in faulting it in.
  bool Freed(const void* at) {
    std::lock_guard guard(m_lock);
    return std::any_of(m_jobs.begin(), m_jobs.end(),
                       [at](const Job& j) { return j.kind == Job::unmap && j.at == at; });
  }
  [[noreturn]] void Serve() {
    // Background work: it yields to the decoder and the paint's bands when processors are short.
    // Late, a block is faulted in by the decoder itself, or given back a little later.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
    for (;;) {
      Job job{};
      {
        std::unique_lock guard(m_lock);
        m_wake.wait(guard, [this] { return !m_jobs.empty(); });
        job = m_jobs.front();
        m_jobs.pop_front();
      }
      if (job.kind == Job::unmap) {
        ::munmap(job.at, job.length);
        continue;
      }
      auto* at = static_cast<char*>(job.at);
      for (std::size_t done = 0; done < job.length && !Freed(job.at); done += kPopulateStep) {
        // A kernel without it (before 5.14) says EINVAL: the decoder faults the pages in itself.
        if (::madvise(at + done, std::min(kPopulateStep, job.length - done), MADV_POPULATE_WRITE) != 0) break;
      }
    }
  }

  std::mutex m_lock;
  std::condition_variable m_wake;
  std::deque<Job> m_jobs;
};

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
  auto* block = reinterpret_cast<void*>(aligned);
  // Only advice: without huge pages (disabled, or none free) the block is the same, in small pages.
  ::madvise(block, length, MADV_HUGEPAGE);
  if (MemoryHelper* helper = MemoryHelper::Get()) helper->Populate(block, length);
  return block;
}

void FreeLarge(void* block, std::size_t bytes) noexcept {
  if (!block) return;
  if (bytes < kHugePage) {
    std::free(block);
    return;
  }
  const std::size_t length = RoundUp(bytes, kPage);
  MemoryHelper* helper = MemoryHelper::Get();
  if (!helper || !helper->Unmap(block, length)) ::munmap(block, length);
}

}  // namespace platform
