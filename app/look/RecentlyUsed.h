#pragma once
// A small cache of values that are costly to make, bounded by a number of entries: when it is full,
// the entry used least recently goes. For caches whose keys come from a few call sites (symbols,
// locales, sizes), so a linear search for the eviction is cheaper than keeping an order.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>

namespace corvane::app::look {

template <typename Key, typename Value>
class RecentlyUsed {
 public:
  // `capacity` entries at most; at least one.
  explicit RecentlyUsed(std::size_t capacity) : capacity_(std::max<std::size_t>(1, capacity)) {}

  // The value kept for `key`, made by `make()` when there is none. The reference holds until the
  // next call.
  template <typename Make>
  Value& get(const Key& key, Make&& make) {
    const auto found = entries_.find(key);
    if (found != entries_.end()) {
      found->second.lastUse = ++uses_;
      return found->second.value;
    }
    if (entries_.size() >= capacity_) {
      entries_.erase(std::min_element(entries_.begin(), entries_.end(), [](const auto& left, const auto& right) {
        return left.second.lastUse < right.second.lastUse;
      }));
    }
    ++made_;
    return entries_.emplace(key, Entry{std::forward<Make>(make)(), ++uses_}).first->second.value;
  }

  std::size_t size() const { return entries_.size(); }
  std::size_t capacity() const { return capacity_; }
  // How many values were made: one per miss.
  std::size_t made() const { return made_; }

 private:
  struct Entry {
    Value value;
    std::uint64_t lastUse = 0;
  };
  std::map<Key, Entry> entries_;
  std::size_t capacity_;
  std::uint64_t uses_ = 0;
  std::size_t made_ = 0;
};

}  // namespace corvane::app::look
