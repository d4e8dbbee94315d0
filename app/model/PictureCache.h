#pragma once
// Decoded pictures kept for the screens, bounded by the bytes their pixels take: the least
// recently used go first. A key may also remember that its picture was refused, so that a picture
// that cannot be shown is neither fetched nor decoded again.
#include <QImage>
#include <algorithm>
#include <cstddef>
#include <list>
#include <map>
#include <optional>
#include <utility>

namespace corvane::app::model {

// What the model's picture caches hold in all, and each one's share.
inline constexpr std::size_t kPictureCachesBytes = std::size_t{64} << 20;
inline constexpr std::size_t kAttachmentPictureBytes = std::size_t{48} << 20;
inline constexpr std::size_t kAvatarPictureBytes = kPictureCachesBytes - kAttachmentPictureBytes;

// What a remembered refusal counts for.
inline constexpr std::size_t kRefusedPictureBytes = 64;

template <class Key>
class PictureCache {
 public:
  explicit PictureCache(std::size_t budget) : budget_(budget) {}

  // The picture kept for `key` (none: it was refused), now the most recently used; nullptr when
  // nothing is kept.
  const std::optional<QImage>* find(const Key& key) {
    const auto found = index_.find(key);
    if (found == index_.end()) return nullptr;
    entries_.splice(entries_.begin(), entries_, found->second);
    return &found->second->picture;
  }

  bool contains(const Key& key) const { return index_.contains(key); }

  // Keeps `picture` (none: the refusal) as the most recently used, then lets the least recently
  // used go until the bytes are within the budget. A picture larger than the whole budget is not kept.
  void insert(const Key& key, std::optional<QImage> picture) {
    erase(key);
    const std::size_t cost = costOf(picture);
    if (cost > budget_) return;
    entries_.push_front(Entry{key, std::move(picture), cost});
    index_.emplace(key, entries_.begin());
    bytes_ += cost;
    while (bytes_ > budget_) erase(entries_.back().key);
  }

  void erase(const Key& key) {
    const auto found = index_.find(key);
    if (found == index_.end()) return;
    bytes_ -= found->second->cost;
    entries_.erase(found->second);
    index_.erase(found);
  }

  void clear() {
    index_.clear();
    entries_.clear();
    bytes_ = 0;
  }

  std::size_t size() const { return index_.size(); }
  bool empty() const { return index_.empty(); }
  std::size_t bytes() const { return bytes_; }
  std::size_t budget() const { return budget_; }

 private:
  struct Entry {
    Key key;
    std::optional<QImage> picture;
    std::size_t cost = 0;
  };

  static std::size_t costOf(const std::optional<QImage>& picture) {
    if (!picture) return kRefusedPictureBytes;
    return kRefusedPictureBytes + static_cast<std::size_t>(std::max<qsizetype>(picture->sizeInBytes(), 0));
  }

  std::size_t budget_;
  std::list<Entry> entries_;  // most recently used first
  std::map<Key, typename std::list<Entry>::iterator> index_;
  std::size_t bytes_ = 0;
};

}  // namespace corvane::app::model
