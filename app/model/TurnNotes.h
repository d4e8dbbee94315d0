#pragma once
// The keys (rooms or people) noted during one event-loop turn, each said once and in key order when
// the turn's notes go out. They are kept in the order they come and sorted once at the end: a turn
// that notes a thousand rooms (a start's first room list) costs one sort of their positions (see
// KeyOrder.h), not a thousand insertions into a tree. A key noted twice in a row is kept once as it
// comes; a long turn that notes a few keys over and over is folded now and then, so what is kept
// stays within twice the keys it holds.
#include <algorithm>
#include <cstddef>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/model/KeyOrder.h"

namespace corvane::app::model {

// `Value`, when not void, goes with each key; a key's values are folded with `join`.
template <class Value = void>
class TurnNotes {
  static constexpr bool kKeysOnly = std::is_void_v<Value>;
  using Entry = std::conditional_t<kKeysOnly, std::string, std::pair<std::string, Value>>;

 public:
  void note(const std::string& key)
    requires kKeysOnly
  {
    if (!entries_.empty() && entries_.back() == key) return;
    entries_.push_back(key);
    foldWhenLong();
  }

  template <class V>
  void note(const std::string& key, V value)
    requires(!kKeysOnly)
  {
    if (!entries_.empty() && entries_.back().first == key) {
      entries_.back().second = entries_.back().second.joined(value);
      return;
    }
    entries_.emplace_back(key, std::move(value));
    foldWhenLong();
  }

  bool empty() const { return entries_.empty(); }

  // The notes in key order, one per key; nothing is left noted.
  std::vector<Entry> take() {
    fold();
    foldAt_ = kFirstFold;
    return std::exchange(entries_, {});
  }

 private:
  // Far above a start's thousand rooms: a turn folds once, when its notes are taken.
  static constexpr std::size_t kFirstFold = 4096;

  static const std::string& keyOf(const Entry& entry) {
    if constexpr (kKeysOnly) {
      return entry;
    } else {
      return entry.first;
    }
  }

  void foldWhenLong() {
    if (entries_.size() < foldAt_) return;
    fold();
    foldAt_ = std::max(kFirstFold, 2 * entries_.size());
  }

  // Sorted by key, each key once (its values joined). The entries are moved once, into their place.
  void fold() {
    std::vector<Entry> sorted;
    sorted.reserve(entries_.size());
    const auto keyAt = [this](std::size_t position) -> const std::string& { return keyOf(entries_[position]); };
    for (const std::size_t at : keyOrder(entries_.size(), keyAt)) {
      Entry& next = entries_[at];
      if (!sorted.empty() && keyOf(sorted.back()) == keyOf(next)) {
        // Joining is order-free: which of a key's notes comes first does not matter.
        if constexpr (!kKeysOnly) sorted.back().second = sorted.back().second.joined(next.second);
        continue;
      }
      sorted.push_back(std::move(next));
    }
    entries_ = std::move(sorted);
  }

  std::vector<Entry> entries_;
  std::size_t foldAt_ = kFirstFold;
};

}  // namespace corvane::app::model
