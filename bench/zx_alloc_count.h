// Counts the heap bytes a benchmark's program holds, so that a benchmark can
// report the peak of one conversion and what it left behind.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <malloc.h>
#include <new>

namespace alloc_count {
// Both count usable block sizes, not requested ones, so live returns to its earlier value once
// each block taken since is given back.
inline size_t live = 0, peak = 0;
// Starts from live, not zero, so that peak minus the live read just before is the extra heap held
// since.
inline void reset_peak() { peak = live; }
}  // namespace alloc_count

namespace alloc_count_detail {
// A request for 0 bytes becomes 1, so a null result means only that malloc failed.
__attribute__((noinline)) inline void* take(size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) return nullptr;
  // The usable size can exceed n; give sees only the pointer and must subtract the same figure.
  alloc_count::live += malloc_usable_size(p);
  if (alloc_count::live > alloc_count::peak) alloc_count::peak = alloc_count::live;
  return p;
}
__attribute__((noinline)) inline void give(void* p) {
  if (!p) return;
  // Must come before free, after which the block's size can't be asked for.
  alloc_count::live -= malloc_usable_size(p);
  std::free(p);
}
}  // namespace alloc_count_detail

__attribute__((noinline)) void* operator new(size_t n) {
  if (void* p = alloc_count_detail::take(n)) return p;
  throw std::bad_alloc();
}
__attribute__((noinline)) void* operator new[](size_t n) { return operator new(n); }
__attribute__((noinline)) void* operator new(size_t n, const std::nothrow_t&) noexcept { return alloc_count_detail::take(n); }
__attribute__((noinline)) void* operator new[](size_t n, const std::nothrow_t&) noexcept { return alloc_count_detail::take(n); }
__attribute__((noinline)) void operator delete(void* p) noexcept { alloc_count_detail::give(p); }
__attribute__((noinline)) void operator delete[](void* p) noexcept { alloc_count_detail::give(p); }
// The size passed in is ignored, as give asks malloc for it.
__attribute__((noinline)) void operator delete(void* p, size_t) noexcept { alloc_count_detail::give(p); }
__attribute__((noinline)) void operator delete[](void* p, size_t) noexcept { alloc_count_detail::give(p); }
