#pragma once
// How the mirror and its converter give back to the system the memory they freed: glibc keeps the
// freed blocks of every thread's arena otherwise, and a process that makes and drops pictures of
// tens of MiB grew by hundreds of MiB and never came back down.

#include <malloc.h>

namespace mirror {

// Under AddressSanitizer malloc is the sanitizer's own and glibc's arenas were never set up:
// trimming or tuning them would touch what does not exist.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// After a preparation: what it freed goes back.
inline void ReturnFreedMemory() { ::malloc_trim(0); }

// Before any preparation: every large block (a file read, a JPEG made, a picture's coefficients)
// gets pages of its own, given back whole when it is freed.
inline void KeepLargeBlocksApart() {
  // glibc raises its mmap threshold to the size of every mapped block freed (up to 32 MiB), so
  // after the first picture the JPEGs kept for the show and the history were carved from the
  // arenas beside what the preparations freed, and much of it stayed with the process however
  // often it was trimmed: a fixed threshold keeps each large block on pages of its own. Measured
  // on a show of 24 MP JPEGs and 8 MP PNGs: the mirror's median 71-87 -> 64 MiB, its peak
  // 217-246 -> 212 MiB (with a 64 MiB history: 114 -> 92, 273 -> 246), for 5% more CPU.
  ::mallopt(M_MMAP_THRESHOLD, 1 << 20);
}
#else
inline void ReturnFreedMemory() {}
inline void KeepLargeBlocksApart() {}
#endif

}  // namespace mirror
