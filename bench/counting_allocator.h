#pragma once

// Peak heap bytes of one call, for benchmarks that must show what an input costs in memory: the
// executable that includes counting_allocator.cpp counts every operator new and delete.
#include <cstddef>
#include <utility>

namespace corvane::bench {

// Bytes allocated now, and the high-water mark since the last reset.
size_t heap_in_use() noexcept;
void reset_heap_peak() noexcept;
size_t heap_peak() noexcept;

// The most heap that `call` held at once beyond what was in use before it.
template <class Call>
size_t peak_heap_of(Call&& call) {
  const size_t before = heap_in_use();
  reset_heap_peak();
  std::forward<Call>(call)();
  const size_t peak = heap_peak();
  return peak > before ? peak - before : 0;
}

}  // namespace corvane::bench
