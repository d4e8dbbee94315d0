// The delayed commits that proposal frames asked for, carried out when the application calls back;
// and the call backs that catch-ups asked for, to open a room's envelopes again.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "chat/chat_client.h"

namespace corvane::chat {

async::Task<Result<void>> ChatClient::recheck(std::string room) {
  envelope_retries_.called_back(room);
  const std::int64_t at = now();
  const std::optional<RoomQueues::Timer> due = queues_.take_due(room, at);

  auto held = co_await lock_room(room);
  if (!held) co_return std::unexpected(std::move(held.error()));
  if (!due) {
    held->guard.unlock();
    emit(ClientEvent{ClientEvent::Room{room}});
    co_return Result<void>();
  }
  // The proposal's epoch is over once the room has moved on (or left its group).
  auto epoch = held->engine().epoch();
  if (!epoch) co_return std::unexpected(std::move(epoch.error()));
  if (!*epoch || **epoch != due->epoch) co_return Result<void>();

  std::vector<mls::LeafIndex> no_leaves;
  auto committed = co_await commit_room(held->room, std::move(no_leaves), false);
  if (!committed) co_return std::unexpected(std::move(committed.error()));
  if (*committed) emit(ClientEvent{ClientEvent::Room{room}});
  co_return Result<void>();
}

}  // namespace corvane::chat
