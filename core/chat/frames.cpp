// Reading the service's socket frames, once each, into the kinds the client works on.
#include "chat/frames.h"

#include <utility>

#include "chat/json_arrays.h"
#include "chat/payload.h"
#include "json/read.h"

namespace corvane::chat {
namespace {

// Returns a copy, so the text stays valid once the frame it came from is moved on.
std::optional<std::string> text_member(const json::Value& frame, std::string_view key) {
  if (const std::string* text = frame.find_text(key)) return *text;
  return std::nullopt;
}

// An absent member and one that does not read as an unsigned integer both give none; callers
// cannot tell them apart. A present 0 is a value.
std::optional<std::uint64_t> unsigned_member(const json::Value& frame, std::string_view key) {
  const json::Value* member = frame.find(key);
  const std::uint64_t* number = member ? member->as_unsigned() : nullptr;
  if (!number) return std::nullopt;
  return *number;
}

// The refusal an "error" answer makes: "code:{code} {message}" without trailing whitespace.
Error refusal_of_error_frame(const json::Value& frame) {
  // A missing code becomes "internal", so Error::refused() finds a code after the prefix even when
  // the service sent none.
  const std::string* code = frame.find_text("code");
  const std::string* message = frame.find_text("message");
  std::string text = "code:" + (code ? *code : std::string("internal")) + " " + (message ? *message : std::string());
  // With an empty message, "code:rate-limited " is cut to "code:rate-limited"; whitespace at the
  // end of a message goes the same way.
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' || text.back() == '\r')) {
    text.pop_back();
  }
  return Error::refused(std::move(text));
}

// The text of an "error" frame nobody waits for.
std::string unanswered_error_frame_text(const json::Value& frame) {
  // The message decides as soon as it is present: one that is not a text gives "error", even if
  // the frame has a code. The code is shown only when there is no message at all.
  if (const json::Value* message = frame.find("message")) {
    return message->as_text() ? *message->as_text() : "error";
  }
  if (const std::string* code = frame.find_text("code")) return *code;
  return "error";
}

// Asked last in parse_frame(), so it only separates the kinds passed on whole from unknown ones. A
// kind missing from this list ends as UnknownFrame and is not handed on.
bool passed_to_application(std::string_view type) {
  return type == "read" || type == "presence" || type == "presence-list" || type == "link-request" ||
         type == "link-result" || type == "security-alert" || type == "recovery-request";
}

// Reads the seq again on its own, so that replay_point_of() still has a place to resume from
// although another member was unreadable.
RoomFrame malformed_room_frame(const std::string& type, const json::Value& frame) {
  return MalformedRoomFrame{type, unsigned_member(frame, "seq")};
}

RoomFrame record_frame_of(const json::Value& frame) {
  auto seq = unsigned_member(frame, "seq");
  auto epoch = unsigned_member(frame, "epoch");
  auto sender = text_member(frame, "sender");
  auto user = text_member(frame, "user");
  auto msg_id = text_member(frame, "msgId");
  auto at = text_member(frame, "at");
  auto record = text_member(frame, "record");
  // Tests presence, not content: a seq of 0 or an empty text passes. A record with seq 12 but no
  // "at" becomes a malformed frame that keeps 12, and its replay point is 11.
  if (!seq || !epoch || !sender || !user || !msg_id || !at || !record) return malformed_room_frame("record", frame);
  return RecordFrame{
      *seq, *epoch, std::move(*sender), std::move(*user), std::move(*msg_id), std::move(*at), std::move(*record)};
}

RoomFrame commit_frame_of(const json::Value& frame) {
  auto epoch = unsigned_member(frame, "epoch");
  auto commit = text_member(frame, "commit");
  if (!epoch || !commit) return malformed_room_frame("commit", frame);
  // Only the epoch and the commit text are required. The remaining members may be absent without
  // making the frame malformed.
  return CommitFrame{*epoch, std::move(*commit),
                     json_array_strings(frame.find("keyRecords")).value_or(std::vector<std::string>{}),
                     text_member(frame, "sender"), unsigned_member(frame, "seq")};
}

// The frame for a room of kind `type`; none when `type` is no such kind.
std::optional<RoomFrame> room_frame_of(const std::string& type, const json::Value& frame) {
  // Each kind named here returns a frame, malformed if need be. None therefore means only that the
  // type is not a room kind, and parse_frame() relies on that to go on to the other kinds.
  if (type == "record") return record_frame_of(frame);
  if (type == "commit") return commit_frame_of(frame);
  if (type == "proposal") {
    auto proposal = text_member(frame, "proposal");
    if (!proposal) return malformed_room_frame(type, frame);
    return ProposalFrame{std::move(*proposal), unsigned_member(frame, "delayMs")};
  }
  if (type == "welcome") return welcome_of(frame);
  if (type == "fetch-more") {
    auto from = unsigned_member(frame, "fromSeq");
    if (!from) return malformed_room_frame(type, frame);
    return FetchMoreFrame{*from};
  }
  if (type == "caught-up") return CaughtUpFrame{};
  return std::nullopt;
}

}  // namespace

std::optional<std::uint64_t> replay_point_of(const RoomFrame& frame) {
  // Steps back by one so that the frame itself is sent again: 12 gives 11. Zero stays zero, since
  // the unsigned subtraction would otherwise wrap to the largest value.
  const auto before = [](std::uint64_t seq) -> std::uint64_t { return seq == 0 ? 0 : seq - 1; };
  if (const auto* record = std::get_if<RecordFrame>(&frame)) return before(record->seq);
  if (const auto* commit = std::get_if<CommitFrame>(&frame)) {
    if (!commit->seq) return std::nullopt;
    return before(*commit->seq);
  }
  // Already a starting point, so it is used without the step back.
  if (const auto* more = std::get_if<FetchMoreFrame>(&frame)) return more->from_seq;
  if (const auto* malformed = std::get_if<MalformedRoomFrame>(&frame)) {
    // The seq is kept for a malformed frame of any room kind, but it counts as a replay point only
    // for the two kinds whose readable form has one.
    if ((malformed->type != "record" && malformed->type != "commit") || !malformed->seq) return std::nullopt;
    return before(*malformed->seq);
  }
  return std::nullopt;
}

WelcomeFrame welcome_of(const json::Value& value) {
  // No member is required, so a welcome never becomes a malformed frame; whoever works on it has
  // to check for the text.
  return WelcomeFrame{text_member(value, "welcome"), unsigned_member(value, "epochBase").value_or(0),
                      text_member(value, "ratchetTree")};
}

std::optional<Frame> parse_frame(std::string_view text) {
  auto parsed = json::parse_json_value(text);
  if (!parsed || !parsed->as_object()) return std::nullopt;
  json::Value frame = std::move(*parsed);
  const std::string* type_member = frame.find_text("type");
  if (!type_member) return std::nullopt;
  const std::string type = *type_member;

  if (type == "ack") {
    // The id is copied out before the whole frame moves into the answer.
    std::optional<std::string> id = text_member(frame, "id");
    return AckFrame{std::move(id), std::move(frame)};
  }
  if (type == "error") {
    // Both forms of the error are prepared here, because parsing does not know whether a request
    // is still waiting for this id.
    return ErrorFrame{text_member(frame, "id"), refusal_of_error_frame(frame), unanswered_error_frame_text(frame)};
  }
  if (type == "typing") {
    auto room = text_member(frame, "room");
    auto user = text_member(frame, "user");
    if (!room || !user) return UnusableFrame{type};
    return TypingFrame{std::move(*room), std::move(*user)};
  }
  if (type == "devices") return DevicesFrame{};
  // The kind is settled before the room id is checked. A room frame with a missing or invalid id
  // is therefore unusable, whatever its other members hold, while a type that is no room kind
  // falls through.
  if (std::optional<RoomFrame> for_room = room_frame_of(type, frame)) {
    auto room = text_member(frame, "room");
    if (!room || !payload::valid_id(*room)) return UnusableFrame{type};
    return ForRoomFrame{std::move(*room), std::move(*for_room)};
  }
  // The branches above only copied from the frame, so it is still complete when it is passed on.
  if (passed_to_application(type)) return ApplicationFrame{std::move(frame)};
  return UnknownFrame{type};
}

}  // namespace corvane::chat
