#pragma once
// The seqs of a run of lines, first to last (both included).
#include <algorithm>
#include <cstdint>

namespace corvane::app::model {

struct SeqRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;

  bool operator==(const SeqRange&) const = default;
  bool contains(std::uint64_t seq) const { return first <= seq && seq <= last; }
  // The smallest range holding both.
  SeqRange joined(SeqRange other) const { return {std::min(first, other.first), std::max(last, other.last)}; }
};

}  // namespace corvane::app::model
