/*
 * Replaces the global operator new and delete so that the heap taken through them, now and at its
 * highest, can be read while the program runs. The new forms pass their block through counted,
 * which adds its size and raises the peak; the delete forms end in release, which takes the size
 * off and frees. Blocks that code takes straight from malloc are not counted. To measure a stretch
 * of work, reset the peak, run the work, then read the peak.
 */
#include "counting_allocator.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace corvane::bench {
namespace {

// Constant-initialized, so allocations made by static constructors before main already find valid
// counters.
std::atomic<size_t> in_use{0};
std::atomic<size_t> peak{0};

void* counted(void* p) {
  if (p == nullptr) throw std::bad_alloc();
  // The usable size, which may exceed the request, is what release can read back from the pointer
  // alone, so both sides balance.
  const size_t now = in_use.fetch_add(malloc_usable_size(p), std::memory_order_relaxed) + malloc_usable_size(p);
  size_t high = peak.load(std::memory_order_relaxed);
  // A failed exchange reloads high, so the loop ends once this thread's value is stored or another
  // thread's peak is at least as large.
  while (now > high && !peak.compare_exchange_weak(high, now, std::memory_order_relaxed)) {
  }
  return p;
}

void release(void* p) noexcept {
  if (p == nullptr) return;
  // Read before the free: afterwards the block's size may no longer be asked for.
  in_use.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
  std::free(p);
}

}  // namespace

size_t heap_in_use() noexcept { return in_use.load(std::memory_order_relaxed); }
void reset_heap_peak() noexcept { peak.store(in_use.load(std::memory_order_relaxed), std::memory_order_relaxed); }
size_t heap_peak() noexcept { return peak.load(std::memory_order_relaxed); }

}  // namespace corvane::bench

using corvane::bench::counted;
using corvane::bench::release;

void* operator new(size_t size) { return counted(std::malloc(size == 0 ? 1 : size)); }
void* operator new[](size_t size) { return counted(std::malloc(size == 0 ? 1 : size)); }
void* operator new(size_t size, std::align_val_t align) {
  const auto a = static_cast<size_t>(align);
  // aligned_alloc wants a multiple of the alignment: 20 bytes at 16 become 35 / 16 * 16 = 32.
  return counted(std::aligned_alloc(a, (size + a - 1) / a * a));
}
void* operator new[](size_t size, std::align_val_t align) { return operator new(size, align); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, size_t) noexcept { release(p); }
void operator delete[](void* p, size_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { release(p); }
// The nothrow forms answer null instead of throwing, and must come from this allocator too: a
// library that allocates with them and frees with plain delete would otherwise free what the C
// library's own operator new took (a mismatch the address sanitizer reports).
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  // An exception leaving a noexcept function would terminate the program, so it becomes null here.
  try {
    return operator new(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  try {
    return operator new[](size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new(size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
  try {
    return operator new(size, align);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
  try {
    return operator new[](size, align);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
