// The client's room engines: one per room, each behind the room's one lock.
#include "chat/room_engines.h"

#include <algorithm>
#include <utility>

#include "account/link_ids.h"

namespace corvane::chat {

void LoadedRooms::keep(std::string room, std::shared_ptr<LockedEngine> engine, std::size_t max_loaded) {
  engine->last_used.store(++uses, std::memory_order_relaxed);
  engines.insert_or_assign(std::move(room), std::move(engine));
  while (engines.size() > max_loaded) {
    // Held only by this map: nobody works on it, and everything it knows is saved.
    auto oldest = engines.end();
    for (auto entry = engines.begin(); entry != engines.end(); ++entry) {
      if (entry->second.use_count() != 1) continue;
      if (oldest == engines.end() || entry->second->last_used.load(std::memory_order_relaxed) <
                                         oldest->second->last_used.load(std::memory_order_relaxed)) {
        oldest = entry;
      }
    }
    if (oldest == engines.end()) return;
    oldest->second->retired.store(true, std::memory_order_release);
    engines.erase(oldest);
  }
}

async::Task<Result<std::shared_ptr<LockedEngine>>> RoomEngines::engine(std::string room) {
  // Room ids from the room list and from frames go into request paths and store keys.
  if (!account::is_path_id(room)) co_return std::unexpected(state("room id isn't valid"));
  if (auto engine = loaded(room)) co_return engine;

  // Loading under the room's lock: an engine dropped by a renewal may still be saving.
  std::shared_ptr<async::AsyncMutex> lock = room_lock(room);
  async::AsyncMutex::Guard guard = co_await lock->lock();
  if (auto engine = loaded(room)) co_return engine;

  const std::uint64_t generation = rooms_.with([](const LoadedRooms& loaded) { return loaded.generation; });
  auto engine = RoomEngine::load(room, loading_.store, loading_.device->as_member(), loading_.authority, loading_.clock,
                                 loading_.hooks, loading_.sender_key);
  if (!engine) co_return std::unexpected(std::move(engine.error()));
  if (std::optional<std::string> mode = membership_->listed_mode(room)) {
    if (auto set = engine->set_history_mode(std::move(*mode), false); !set)
      co_return std::unexpected(std::move(set.error()));
  }

  auto locked = std::make_shared<LockedEngine>(std::move(lock), std::move(*engine));
  rooms_.with([&room, &locked, generation](LoadedRooms& loaded) {
    if (loaded.generation != generation) {
      // The engines were dropped while this one was loaded with the identity of before: it serves
      // this caller only.
      locked->retired.store(true, std::memory_order_release);
      return;
    }
    loaded.keep(std::move(room), locked, kMaxLoaded);
  });
  co_return locked;
}

void RoomEngines::clear() {
  rooms_.with([](LoadedRooms& loaded) {
    for (auto& [room, engine] : loaded.engines) engine->retired.store(true, std::memory_order_release);
    loaded.engines.clear();
    ++loaded.generation;
  });
}

std::shared_ptr<LockedEngine> RoomEngines::loaded(std::string_view room) {
  return rooms_.with([room](LoadedRooms& loaded) -> std::shared_ptr<LockedEngine> {
    const auto found = loaded.engines.find(room);
    if (found == loaded.engines.end()) return nullptr;
    found->second->last_used.store(++loaded.uses, std::memory_order_relaxed);
    return found->second;
  });
}

std::size_t RoomEngines::loaded_count() const {
  return rooms_.with([](const LoadedRooms& loaded) { return loaded.engines.size(); });
}

std::map<std::string, std::shared_ptr<LockedEngine>, std::less<>> RoomEngines::loaded_engines() const {
  return rooms_.with([](const LoadedRooms& loaded) { return loaded.engines; });
}

std::shared_ptr<async::AsyncMutex> RoomEngines::room_lock(std::string_view room) {
  return room_locks_.with([room](RoomLocks& held) {
    auto& locks = held.locks;
    if (const auto found = locks.find(room); found != locks.end()) return found->second;
    if (locks.size() >= held.sweep_at) {
      // A lock held by this map alone guards nothing: no engine, owner or waiter has it, and only
      // this map hands it out. Sweeping when the map has doubled keeps a service that names ever
      // new room ids at a constant cost per id.
      std::erase_if(locks, [](const auto& entry) { return entry.second.use_count() == 1; });
      held.sweep_at = std::max(kMinRoomLockSweep, 2 * locks.size());
    }
    return locks.emplace(std::string(room), std::make_shared<async::AsyncMutex>()).first->second;
  });
}

std::size_t RoomEngines::room_locks_kept() const {
  return room_locks_.with([](const RoomLocks& held) { return held.locks.size(); });
}

}  // namespace corvane::chat
