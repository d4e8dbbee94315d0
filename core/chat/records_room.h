#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/record.h"

// The chat service's room records: the room list, the room log, the envelopes of room keys and
// claimed key packages. They are read and carried; the chat client acts on the values. Byte
// strings are base64url texts here.
namespace corvane::chat {

// One room of the room list. The texts are carried without being interpreted.
struct RoomSummary {
  std::string room_id;
  std::string org_id;
  std::string type;
  std::string history_mode;
  std::string state;
  std::optional<std::string> linked_ref;
  std::optional<std::string> role;               // this person's role in the room
  std::uint64_t epoch = 0;                       // the room's current epoch at the service
  std::uint64_t last_seq = 0;                    // the newest entry of the room's log
  std::optional<std::uint64_t> last_record_seq;  // the newest record, when the service gives one
  std::optional<std::uint64_t> read_seq;         // this person's read position
  std::optional<std::uint64_t> proposals;

  // Written for the application, an absent "lastRecordSeq" stays out; the other absent values are
  // written as null.
  static constexpr auto json_record() {
    using R = RoomSummary;
    return json::record(
        "RoomSummary", json::field("roomId", &R::room_id), json::field("orgId", &R::org_id),
        json::field("type", &R::type), json::field("historyMode", &R::history_mode), json::field("state", &R::state),
        json::field("linkedRef", &R::linked_ref), json::field("role", &R::role), json::field("epoch", &R::epoch),
        json::field("lastSeq", &R::last_seq), json::field("lastRecordSeq", &R::last_record_seq, json::kOmitWhenAbsent),
        json::field("readSeq", &R::read_seq), json::field("proposals", &R::proposals));
  }
  friend bool operator==(const RoomSummary&, const RoomSummary&) = default;
};

// One entry of a room's log: an MLS commit when "kind" is exactly "commit", else an encrypted
// record.
struct LoggedRecord {
  std::uint64_t seq = 0;
  std::string kind;
  std::uint64_t epoch = 0;
  std::string sender;  // the sending device
  std::string user;    // the sending person
  std::optional<std::string> msg_id;
  std::string data;                                     // base64url: the commit's MLSMessage or the record bytes
  std::string at;                                       // carried as it is
  std::optional<std::vector<std::string>> key_records;  // base64url key records of a commit

  static constexpr auto json_record() {
    using L = LoggedRecord;
    return json::record("LoggedRecord", json::field("seq", &L::seq), json::field("kind", &L::kind),
                        json::field("epoch", &L::epoch), json::field("sender", &L::sender),
                        json::field("user", &L::user), json::field("msgId", &L::msg_id), json::field("data", &L::data),
                        json::field("at", &L::at), json::field("keyRecords", &L::key_records));
  }
  friend bool operator==(const LoggedRecord&, const LoggedRecord&) = default;
};

// A room key sealed to one of this person's membership keys, as the service keeps it.
struct WireEnvelope {
  std::string user;              // the person it is sealed to
  std::uint64_t version = 0;     // the version of that person's membership key
  std::uint64_t generation = 0;  // the room key's generation
  std::string sealed;            // base64url

  static constexpr auto json_record() {
    using E = WireEnvelope;
    return json::record("WireEnvelope", json::field("user", &E::user), json::field("version", &E::version),
                        json::field("generation", &E::generation), json::field("sealed", &E::sealed));
  }
  friend bool operator==(const WireEnvelope&, const WireEnvelope&) = default;
};

// The answer of GET "/rooms/{room}/group-info": the group a device joins or rejoins by external
// commit. Other members are skipped.
struct RoomGroupInfo {
  std::string group_info;                   // base64url GroupInfo message
  std::uint64_t epoch = 0;                  // the room's epoch at the service
  std::uint64_t epoch_base = 0;             // the epoch base of the room's current group
  std::optional<std::string> ratchet_tree;  // base64url
  std::optional<std::string> group;         // "classic" for a group this client does not rejoin

  static constexpr auto json_record() {
    using G = RoomGroupInfo;
    return json::record("RoomGroupInfo", json::field("groupInfo", &G::group_info), json::field("epoch", &G::epoch),
                        json::field("epochBase", &G::epoch_base), json::field("ratchetTree", &G::ratchet_tree),
                        json::field("group", &G::group));
  }
  friend bool operator==(const RoomGroupInfo&, const RoomGroupInfo&) = default;
};

// The answer of GET "/rooms": the rooms of this person.
struct RoomList {
  std::vector<RoomSummary> rooms;
  static constexpr auto json_record() { return json::record("RoomList", json::field("rooms", &RoomList::rooms)); }
};

// A key package claimed for one device of a member. The service calls it K.
struct ClaimedKeyPackage {
  std::string device;
  std::string key_package;  // base64url of the KeyPackage MLSMessage

  static constexpr auto json_record() {
    return json::record("K", json::field("device", &ClaimedKeyPackage::device),
                        json::field("keyPackage", &ClaimedKeyPackage::key_package));
  }
  friend bool operator==(const ClaimedKeyPackage&, const ClaimedKeyPackage&) = default;
};

// The answer of a key-package claim. The service calls it L.
struct ClaimedKeyPackages {
  std::vector<ClaimedKeyPackage> key_packages;
  static constexpr auto json_record() {
    return json::record("L", json::field("keyPackages", &ClaimedKeyPackages::key_packages));
  }
};

}  // namespace corvane::chat
