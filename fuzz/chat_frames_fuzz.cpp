// Feeds arbitrary text to the chat client's frame reader, as one frame. Nothing may crash; the
// reading is the same every time; a text that is not one JSON object with a text "type" reads as
// nothing, any other as the kind its "type" names, with the members it read equal to the text's;
// a room's frame names a valid room id, and its replay point is never past its seq.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "chat/frames.h"
#include "chat/payload.h"
#include "json/read.h"

using namespace corvane;

namespace {

void require(bool holds) {
  if (!holds) std::abort();
}

bool member_is_text(const json::Value& frame, std::string_view key, const std::string& text) {
  const std::string* member = frame.find_text(key);
  return member && *member == text;
}

bool member_is_number(const json::Value& frame, std::string_view key, std::uint64_t number) {
  const json::Value* member = frame.find(key);
  return member && member->as_unsigned() && *member->as_unsigned() == number;
}

void check_room_frame(const json::Value& json, const chat::ForRoomFrame& for_room) {
  require(chat::payload::valid_id(for_room.room));
  require(member_is_text(json, "room", for_room.room));
  const std::optional<std::uint64_t> replay = chat::replay_point_of(for_room.frame);
  if (const auto* record = std::get_if<chat::RecordFrame>(&for_room.frame)) {
    require(member_is_text(json, "type", "record") && member_is_number(json, "seq", record->seq) &&
            member_is_number(json, "epoch", record->epoch) && member_is_text(json, "sender", record->sender) &&
            member_is_text(json, "user", record->user) && member_is_text(json, "msgId", record->msg_id) &&
            member_is_text(json, "at", record->at) && member_is_text(json, "record", record->record));
    require(replay && *replay <= record->seq);
  } else if (const auto* commit = std::get_if<chat::CommitFrame>(&for_room.frame)) {
    require(member_is_text(json, "type", "commit") && member_is_number(json, "epoch", commit->epoch) &&
            member_is_text(json, "commit", commit->commit));
    require(!commit->sender || member_is_text(json, "sender", *commit->sender));
    require(replay.has_value() == commit->seq.has_value() && (!commit->seq || *replay <= *commit->seq));
  } else if (const auto* proposal = std::get_if<chat::ProposalFrame>(&for_room.frame)) {
    require(member_is_text(json, "type", "proposal") && member_is_text(json, "proposal", proposal->proposal));
    require(!replay);
  } else if (const auto* more = std::get_if<chat::FetchMoreFrame>(&for_room.frame)) {
    require(member_is_text(json, "type", "fetch-more") && member_is_number(json, "fromSeq", more->from_seq));
    require(replay == more->from_seq);
  } else if (const auto* malformed = std::get_if<chat::MalformedRoomFrame>(&for_room.frame)) {
    require(member_is_text(json, "type", malformed->type));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<chat::Frame> frame = chat::parse_frame(text);
  require(frame == chat::parse_frame(text));

  const auto json = json::parse_json_value(text);
  const bool readable = json && json->as_object() && json->find_text("type");
  require(frame.has_value() == readable);
  if (!frame) return 0;

  if (const auto* for_room = std::get_if<chat::ForRoomFrame>(&*frame)) check_room_frame(*json, *for_room);
  if (const auto* ack = std::get_if<chat::AckFrame>(&*frame)) require(ack->frame == *json);
  if (const auto* application = std::get_if<chat::ApplicationFrame>(&*frame)) require(application->frame == *json);
  if (const auto* typing = std::get_if<chat::TypingFrame>(&*frame)) {
    require(member_is_text(*json, "room", typing->room) && member_is_text(*json, "user", typing->user));
  }
  if (const auto* unknown = std::get_if<chat::UnknownFrame>(&*frame))
    require(member_is_text(*json, "type", unknown->type));
  return 0;
}
