#pragma once

#include <algorithm>
#include <map>
#include <utility>

#include "crypto/bytes.h"
#include "crypto/secret_bytes.h"

// The key-value map that holds every group's and every key package's state: byte strings to byte
// strings, which the caller can enumerate (to save them) and fill (to load them). Values hold
// private keys and epoch secrets, so they are wiped when dropped.
namespace corvane::mls {

using crypto::Bytes;
using crypto::ByteView;
using crypto::SecretBytes;

// Orders keys as byte strings, and lets a key be looked up by a view without a copy.
struct StorageKeyLess {
  using is_transparent = void;
  bool operator()(ByteView a, ByteView b) const noexcept {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
  }
};

class Storage {
 public:
  using Entries = std::map<Bytes, SecretBytes, StorageKeyLess>;

  // The value under `key`; null when there is none. The pointer lives until the entry changes.
  [[nodiscard]] const SecretBytes* get(ByteView key) const {
    auto found = entries_.find(key);
    return found == entries_.end() ? nullptr : &found->second;
  }
  [[nodiscard]] bool contains(ByteView key) const { return entries_.find(key) != entries_.end(); }

  // Sets `key` to `value`, replacing (and wiping) a value held before.
  void put(Bytes key, SecretBytes value) { entries_.insert_or_assign(std::move(key), std::move(value)); }
  // Whether there was an entry to remove.
  bool remove(ByteView key) {
    auto found = entries_.find(key);
    if (found == entries_.end()) return false;
    entries_.erase(found);
    return true;
  }

  // Every entry, in ascending key order.
  [[nodiscard]] const Entries& entries() const noexcept { return entries_; }
  [[nodiscard]] bool empty() const noexcept { return entries_.empty(); }

 private:
  Entries entries_;
};

}  // namespace corvane::mls
