#pragma once
// The seqs of the lines of a room log that carry one message id, ascending, equal ones kept in the
// order they came. Nearly every id is carried by one line, so one seq is held in place: indexing a
// line costs no allocation of its own (a start indexes tens of thousands of them).
#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

namespace corvane::app::model {

class LineSeqs {
 public:
  bool empty() const { return seqs().empty(); }
  std::span<const std::uint64_t> seqs() const {
    if (!many_.empty()) return many_;
    return hasOne_ ? std::span<const std::uint64_t>(&one_, 1) : std::span<const std::uint64_t>();
  }

  // Places `seq` after the seqs not greater than it.
  void add(std::uint64_t seq) {
    if (many_.empty()) {
      if (!hasOne_) {
        one_ = seq;
        hasOne_ = true;
        return;
      }
      // A second line of the id: from now on every seq is in the vector.
      many_ = seq < one_ ? std::vector<std::uint64_t>{seq, one_} : std::vector<std::uint64_t>{one_, seq};
      hasOne_ = false;
      return;
    }
    many_.insert(std::upper_bound(many_.begin(), many_.end(), seq), seq);
  }

  // Takes one `seq` out; nothing when there is none.
  void remove(std::uint64_t seq) {
    if (many_.empty()) {
      if (hasOne_ && one_ == seq) hasOne_ = false;
      return;
    }
    const auto it = std::lower_bound(many_.begin(), many_.end(), seq);
    if (it == many_.end() || *it != seq) return;
    many_.erase(it);
    if (many_.size() == 1) {
      one_ = many_.front();
      hasOne_ = true;
      many_.clear();
    }
  }

 private:
  std::uint64_t one_ = 0;
  bool hasOne_ = false;
  // Every seq once there are two or more; empty otherwise.
  std::vector<std::uint64_t> many_;
};

}  // namespace corvane::app::model
