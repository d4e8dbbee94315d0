// The client's room engines: one per room, each behind the room's one lock.
#include <utility>

#include "chat/chat_client.h"

namespace corvane::chat {

async::Task<Result<std::shared_ptr<LockedEngine>>> ChatClient::room(std::string room) {
  return engines_.engine(std::move(room));
}

async::Task<Result<RoomLock>> ChatClient::lock_room(std::string room) {
  for (;;) {
    auto locked = co_await this->room(room);
    if (!locked) co_return std::unexpected(std::move(locked.error()));
    async::AsyncMutex::Guard guard = co_await (*locked)->mutex().lock();
    if (!(*locked)->retired.load(std::memory_order_acquire)) {
      co_return RoomLock{std::move(*locked), std::move(guard)};
    }
  }
}

}  // namespace corvane::chat
