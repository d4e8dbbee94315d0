#pragma once
// Under one message id: for each sender who used it, the seq of the one copy of that sender's
// message a room log takes in. Nearly every id has one sender, held in place without an allocation.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::app::model {

class SenderCopies {
 public:
  bool empty() const { return !hasFirst_; }

  // The seq kept for `user`; null when none is.
  std::uint64_t* find(std::string_view user) {
    if (!hasFirst_) return nullptr;
    if (first_.first == user) return &first_.second;
    for (auto& [other, seq] : others_) {
      if (other == user) return &seq;
    }
    return nullptr;
  }

  // `seq` is the copy kept for `user` from now on.
  void keep(const std::string& user, std::uint64_t seq) {
    if (std::uint64_t* kept = find(user)) {
      *kept = seq;
    } else if (!hasFirst_) {
      first_ = {user, seq};
      hasFirst_ = true;
    } else {
      others_.emplace_back(user, seq);
    }
  }

  // No copy is kept for `user` any more, when the one kept is `seq`.
  void forget(std::string_view user, std::uint64_t seq) {
    if (!hasFirst_) return;
    if (first_.first == user) {
      if (first_.second != seq) return;
      if (others_.empty()) {
        hasFirst_ = false;
        first_.first.clear();
        return;
      }
      first_ = std::move(others_.back());
      others_.pop_back();
      return;
    }
    for (auto it = others_.begin(); it != others_.end(); ++it) {
      if (it->first != user) continue;
      if (it->second == seq) others_.erase(it);
      return;
    }
  }

 private:
  std::pair<std::string, std::uint64_t> first_;
  bool hasFirst_ = false;
  // The senders after the first; empty while there is none.
  std::vector<std::pair<std::string, std::uint64_t>> others_;
};

}  // namespace corvane::app::model
