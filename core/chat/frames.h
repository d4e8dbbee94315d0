#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "chat/error.h"
#include "json/value.h"

// The service's socket frames as the client reads them: each text is parsed once, on arrival,
// into one of the kinds below, and only that kind is kept and worked on.
namespace corvane::chat {

// Frames for a room, queued for processing under the room's lock.

// {"type":"record","seq","epoch","sender","user","msgId","at","record"}: one logged record.
struct RecordFrame {
  std::uint64_t seq = 0;
  std::uint64_t epoch = 0;
  std::string sender;
  std::string user;
  std::string msg_id;
  std::string at;
  std::string record;
  friend bool operator==(const RecordFrame&, const RecordFrame&) = default;
};

// {"type":"commit","epoch","commit","keyRecords"?,"sender"?,"seq"?}. The key records are the texts
// of the list (other items are passed over; no list, none). The sender is needed only by a device
// outside the group, and the seq once the commit was worked on: either one's absence fails only then.
struct CommitFrame {
  std::uint64_t epoch = 0;
  std::string commit;
  std::vector<std::string> key_records;
  std::optional<std::string> sender;
  std::optional<std::uint64_t> seq;
  friend bool operator==(const CommitFrame&, const CommitFrame&) = default;
};

// {"type":"proposal","proposal","delayMs"?}: a delay that is not an unsigned integer counts as none.
struct ProposalFrame {
  std::string proposal;
  std::optional<std::uint64_t> delay_ms;
  friend bool operator==(const ProposalFrame&, const ProposalFrame&) = default;
};

// {"type":"welcome","welcome"?,"epochBase"?,"ratchetTree"?}, also the service's waiting Welcome
// record. A missing "welcome" text fails only a join (a device in the group ignores the frame); an
// "epochBase" that is not an unsigned integer counts as 0, a "ratchetTree" that is not a text as none.
struct WelcomeFrame {
  std::optional<std::string> welcome;
  std::uint64_t epoch_base = 0;
  std::optional<std::string> ratchet_tree;
  friend bool operator==(const WelcomeFrame&, const WelcomeFrame&) = default;
};

// {"type":"fetch-more","fromSeq"}: the room's log is to be read from `from_seq`.
struct FetchMoreFrame {
  std::uint64_t from_seq = 0;
  friend bool operator==(const FetchMoreFrame&, const FetchMoreFrame&) = default;
};

// {"type":"caught-up"}: the room's engine is loaded, nothing more.
struct CaughtUpFrame {
  friend bool operator==(const CaughtUpFrame&, const CaughtUpFrame&) = default;
};

// A room frame of the kinds above whose members do not read: working on it loads the room and
// fails State "malformed frame". A record's or commit's "seq", when it is an unsigned integer, is
// kept: the frame is sent again from there after a replay.
struct MalformedRoomFrame {
  std::string type;
  std::optional<std::uint64_t> seq;
  friend bool operator==(const MalformedRoomFrame&, const MalformedRoomFrame&) = default;
};

using RoomFrame = std::variant<RecordFrame, CommitFrame, ProposalFrame, WelcomeFrame, FetchMoreFrame, CaughtUpFrame,
                               MalformedRoomFrame>;

// Where the service should start sending the room's frames again so that this one comes back:
// the seq before a record or commit, the point a fetch-more reads from; none for the other kinds.
[[nodiscard]] std::optional<std::uint64_t> replay_point_of(const RoomFrame& frame);

// Frames of the socket as a whole.

// {"type":"ack","id"?}: the answer to the request `id`, which gets the whole frame.
struct AckFrame {
  std::optional<std::string> id;
  json::Value frame;
  friend bool operator==(const AckFrame&, const AckFrame&) = default;
};

// {"type":"error","id"?,"code"?,"message"?}: the refusal of the request `id`, Refused
// "code:{code} {message}" without trailing whitespace ("internal" without a code); `text` is what
// the application is shown when nobody waits for it.
struct ErrorFrame {
  std::optional<std::string> id;
  Error refusal;
  std::string text;
  friend bool operator==(const ErrorFrame&, const ErrorFrame&) = default;
};

// {"type":"typing","room","user"}.
struct TypingFrame {
  std::string room;
  std::string user;
  friend bool operator==(const TypingFrame&, const TypingFrame&) = default;
};

// {"type":"devices"}: the account's devices changed.
struct DevicesFrame {
  friend bool operator==(const DevicesFrame&, const DevicesFrame&) = default;
};

// A frame for the room `room` (a valid id).
struct ForRoomFrame {
  std::string room;
  RoomFrame frame;
  friend bool operator==(const ForRoomFrame&, const ForRoomFrame&) = default;
};

// A kind the application reads itself ("read", "presence", "presence-list", "link-request",
// "link-result", "security-alert", "recovery-request"), passed on whole.
struct ApplicationFrame {
  json::Value frame;
  friend bool operator==(const ApplicationFrame&, const ApplicationFrame&) = default;
};

// A known kind without what the client needs to act on it: typing without a room and a user, a
// room frame without a valid room id. Ignored.
struct UnusableFrame {
  std::string type;
  friend bool operator==(const UnusableFrame&, const UnusableFrame&) = default;
};

// A kind this client does not read. Ignored.
struct UnknownFrame {
  std::string type;
  friend bool operator==(const UnknownFrame&, const UnknownFrame&) = default;
};

using Frame = std::variant<AckFrame, ErrorFrame, TypingFrame, DevicesFrame, ForRoomFrame, ApplicationFrame,
                           UnusableFrame, UnknownFrame>;

// One incoming text frame; none when it is not one JSON object with a text "type".
[[nodiscard]] std::optional<Frame> parse_frame(std::string_view text);

// The Welcome of a "welcome" frame or of the service's waiting Welcome record.
[[nodiscard]] WelcomeFrame welcome_of(const json::Value& value);

}  // namespace corvane::chat
