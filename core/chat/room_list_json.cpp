/*
 * Builds a JSON array by hand around the per-room writer: brackets and commas come from here, each
 * object from json::write.
 */
#include "chat/room_list_json.h"

#include "json/write.h"

namespace corvane::chat {

std::string room_summaries_json(std::span<const RoomSummary> rooms) {
  json::Writer writer;
  writer.raw('[');
  bool first = true;
  for (const RoomSummary& room : rooms) {
    if (!first) writer.raw(',');
    first = false;
    json::write(writer, room);
  }
  writer.raw(']');
  return std::move(writer).take();
}

}  // namespace corvane::chat
