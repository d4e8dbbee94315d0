#pragma once
// What the application knows around the conversations: rooms of the room list, people of the
// organisation and members of one room. Decoded only, strictly: one bad element fails its list.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/values/DecodeError.h"
#include "app/model/values/RoomType.h"

namespace corvane::app::model {

// One room of the core's room list; identified by roomId.
struct RoomSummary {
  std::string roomId;
  RoomType type;
  std::string historyMode;
  std::string state;
  std::optional<std::string> role{};
  std::uint64_t epoch = 0;
  std::uint64_t lastSeq = 0;
  std::optional<std::uint64_t> lastRecordSeq{};
  std::optional<std::uint64_t> readSeq{};

  bool operator==(const RoomSummary&) const = default;
};

// A person of the organisation; identified by userId.
struct Person {
  std::string userId;
  std::optional<std::string> name{};
  std::optional<std::int64_t> avatar{};    // the profile photo's version
  std::optional<std::string> assistant{};  // an assistant's mention handle

  bool operator==(const Person&) const = default;
};

struct People {
  std::vector<Person> people;
  bool operator==(const People&) const = default;
};

// A member of one room; identified by userId.
struct RoomMember {
  std::string userId;
  std::string role;
  bool operator==(const RoomMember&) const = default;
};

struct RoomMembers {
  std::vector<RoomMember> members;
  bool operator==(const RoomMembers&) const = default;
};

// The core's room list: a JSON array of room objects.
Decoded<std::vector<RoomSummary>> decodeRoomSummaries(std::string_view text);
// The body of GET "/people".
Decoded<People> decodePeople(std::string_view text);
// The body of GET "/rooms/<id>/members".
Decoded<RoomMembers> decodeRoomMembers(std::string_view text);

}  // namespace corvane::app::model
