// The client's room engines: one per room, each behind the room's one lock.
#include <utility>

#include "account/link_ids.h"
#include "chat/chat_client.h"

namespace corvane::chat {
namespace {

std::shared_ptr<LockedEngine> loaded_engine(Shared& shared, std::string_view room) {
  return shared.loaded_room(room);
}

}  // namespace

async::Task<Result<std::shared_ptr<LockedEngine>>> ChatClient::room(std::string room) {
  // Room ids from the room list and from frames go into request paths and store keys.
  if (!account::is_path_id(room)) co_return std::unexpected(state("room id isn't valid"));
  if (auto engine = loaded_engine(*shared_, room)) co_return engine;

  // Loading under the room's lock: an engine dropped by a renewal may still be saving.
  std::shared_ptr<async::AsyncMutex> room_lock = shared_->room_lock(room);
  async::AsyncMutex::Guard guard = co_await room_lock->lock();
  if (auto engine = loaded_engine(*shared_, room)) co_return engine;

  const std::uint64_t generation = shared_->rooms.with([](const LoadedRooms& loaded) { return loaded.generation; });
  // The room reads the time where this client does: its transport's clock.
  groupbase::Clock clock = [transport = shared_->transport] { return transport->now(); };
  auto engine = RoomEngine::load(room, shared_->store, core_device(), shared_->authority, std::move(clock), hooks_,
                                 shared_->sender_key);
  if (!engine) co_return std::unexpected(std::move(engine.error()));
  if (std::optional<std::string> mode = membership_.listed_mode(room)) {
    if (auto set = engine->set_history_mode(std::move(*mode), false); !set)
      co_return std::unexpected(std::move(set.error()));
  }

  auto locked = std::make_shared<LockedEngine>(std::move(room_lock), std::move(*engine));
  shared_->rooms.with([&room, &locked, generation](LoadedRooms& loaded) {
    if (loaded.generation != generation) {
      // The engines were dropped while this one was loaded with the identity of before: it serves
      // this caller only.
      locked->retired.store(true, std::memory_order_release);
      return;
    }
    loaded.keep(std::move(room), locked, Shared::kMaxLoadedRooms);
  });
  co_return locked;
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
