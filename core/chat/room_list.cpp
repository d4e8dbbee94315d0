// The room list and the history modes it names.
#include <string>
#include <utility>
#include <vector>

#include "chat/chat_client.h"
#include "chat/requests.h"

namespace corvane::chat {

async::Task<Result<std::vector<RoomSummary>>> ChatClient::list_rooms() {
  auto answer = co_await get("/rooms");
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  if (!answer->ok()) {
    co_return std::unexpected(unavailable("rooms unavailable (" + std::to_string(answer->status) + ")", answer->status));
  }
  auto list = parse_answer<RoomList>(answer->body);
  if (!list) co_return std::unexpected(std::move(list.error()));
  membership_.note_listed_modes(list->rooms);
  co_return std::move(list->rooms);
}

Result<void> ChatClient::sync_mode(RoomEngine& engine) {
  // Held across the save, so that a room list read meanwhile cannot slip in between.
  return membership_.with_listed_mode(engine.room_id(), [&engine](const std::string* mode) -> Result<void> {
    if (!mode || engine.history_mode().second) return {};
    return engine.set_history_mode(*mode, false);
  });
}

}  // namespace corvane::chat
