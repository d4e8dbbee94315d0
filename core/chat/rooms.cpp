// The client's room engines: one per room, each behind the room's one lock.
#include <utility>

#include "account/link_ids.h"
#include "chat/chat_client.h"

namespace corvane::chat {

async::Task<Result<std::shared_ptr<LockedEngine>>> ChatClient::room(std::string room) {
  return engines_.engine(std::move(room));
}

async::Task<Result<RoomLock>> ChatClient::lock_room(std::string room) {
  for (;;) {
    // Spelled this->room because the parameter hides the method.
    auto locked = co_await this->room(room);
    if (!locked) co_return std::unexpected(std::move(locked.error()));
    async::AsyncMutex::Guard guard = co_await (*locked)->mutex().lock();
    // The engine may be retired while this waits for its mutex; a retired one is let go and the
    // room looked up again.
    if (!(*locked)->retired.load(std::memory_order_acquire)) {
      co_return RoomLock{std::move(*locked), std::move(guard)};
    }
  }
}

async::Task<Result<RoomCacheLock>> ChatClient::lock_room_cache(std::string room) {
  if (!account::is_path_id(room)) co_return std::unexpected(state("room id isn't valid"));
  std::shared_ptr<async::AsyncMutex> lock = engines_.room_lock(room);
  async::AsyncMutex::Guard guard = co_await lock->lock();
  // The mutex pointer travels with the guard, so the mutex lives as long as the lock held on it.
  co_return RoomCacheLock{std::move(lock), std::move(guard)};
}

}  // namespace corvane::chat
