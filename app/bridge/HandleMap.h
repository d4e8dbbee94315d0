#pragma once

#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "app/bridge/BoundaryError.h"

// Objects lent across the boundary under 64-bit handles: the host objects handed to the core, the
// host tasks it waits for, the continuations that wait for a poll. Handles start at 1, grow by one
// on every insert and are never reused, so a stale or repeated handle can only miss, never reach
// another object. One lock guards the map; nothing else runs under it, and a removed object is
// released by the caller, outside the lock.
namespace corvane::app::bridge {

template <class Object>
class HandleMap {
 public:
  HandleMap() = default;
  HandleMap(const HandleMap&) = delete;
  HandleMap& operator=(const HandleMap&) = delete;

  [[nodiscard]] std::uint64_t insert(Object object) {
    const std::lock_guard lock(mutex_);
    const std::uint64_t handle = next_++;
    objects_.emplace(handle, std::move(object));
    return handle;
  }

  // A copy of the object (for a shared pointer: one more reference); throws unexpectedStaleHandle.
  [[nodiscard]] Object get(std::uint64_t handle) const {
    const std::lock_guard lock(mutex_);
    const auto found = objects_.find(handle);
    if (found == objects_.end()) throw BoundaryError::unexpectedStaleHandle();
    return found->second;
  }

  // Takes the object out of the map; throws unexpectedStaleHandle.
  [[nodiscard]] Object remove(std::uint64_t handle) {
    const std::lock_guard lock(mutex_);
    const auto found = objects_.find(handle);
    if (found == objects_.end()) throw BoundaryError::unexpectedStaleHandle();
    Object object = std::move(found->second);
    objects_.erase(found);
    return object;
  }

  [[nodiscard]] std::size_t size() const {
    const std::lock_guard lock(mutex_);
    return objects_.size();
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::uint64_t, Object> objects_;
  std::uint64_t next_ = 1;
};

}  // namespace corvane::app::bridge
