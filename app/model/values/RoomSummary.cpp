/*
 * Decodes the room list, the people and the members of a room from JSON text. A room list is first
 * tried with a scanner that works directly on the text; when that gives nothing, the strict reader
 * starts over on the whole text and supplies either the rooms or the error. People and members
 * take the strict path only. The two room readers have to agree on names, types and optional
 * fields, since the text alone decides which of them runs.
 */
#include "app/model/values/RoomSummary.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/model/values/PlainJson.h"
#include "app/model/values/RecordJson.h"
#include "app/model/values/StrictJson.h"

namespace corvane::app::model {

namespace {

// A field added or changed here needs the same change in readPlainRoomList: in its enum, kNames,
// the kind check and the assignments. Otherwise a room's content would depend on which path read
// it.
Decoded<RoomSummary> readRoomSummary(const strict::Json& value) {
  strict::ObjectReader in(value, "room");
  RoomSummary room;
  room.roomId = in.string("roomId");
  room.type = RoomType::fromText(in.string("type"));
  room.historyMode = in.string("historyMode");
  room.state = in.string("state");
  room.role = in.optString("role");
  room.epoch = in.uint64("epoch");
  room.lastSeq = in.uint64("lastSeq");
  room.lastRecordSeq = in.optUInt64("lastRecordSeq");
  room.readSeq = in.optUInt64("readSeq");
  return in.finish(std::move(room));
}

Decoded<Person> readPerson(const strict::Json& value) {
  strict::ObjectReader in(value, "person");
  Person person;
  person.userId = in.string("userId");
  person.name = in.optString("name");
  person.avatar = in.optInt64("avatar");
  person.assistant = in.optString("assistant");
  return in.finish(std::move(person));
}

Decoded<People> readPeople(const strict::Json& value) {
  strict::ObjectReader in(value, "people");
  People people{in.objectList<Person>("people", readPerson)};
  return in.finish(std::move(people));
}

Decoded<RoomMember> readMember(const strict::Json& value) {
  strict::ObjectReader in(value, "member");
  RoomMember member;
  member.userId = in.string("userId");
  member.role = in.string("role");
  return in.finish(std::move(member));
}

Decoded<RoomMembers> readMembers(const strict::Json& value) {
  strict::ObjectReader in(value, "members");
  RoomMembers members{in.objectList<RoomMember>("members", readMember)};
  return in.finish(std::move(members));
}

// The plain shape of a room list (PlainJson.h), read straight from the text: a start reads the list
// of a thousand rooms before anything else can begin. Nothing when the text has another shape or a
// room would fail, which the reader of the whole document then reports as it always did.
std::optional<std::vector<RoomSummary>> readPlainRoomList(std::string_view text) {
  // The order is that of kNames, since one index serves both. The last entry, keys, is no field
  // but the number of fields, and it sizes kNames and seen.
  enum Member : std::uint8_t { roomId, type, historyMode, state, role, epoch, lastSeq, lastRecordSeq, readSeq, keys };
  static constexpr std::array<std::string_view, keys> kNames{
      "roomId", "type", "historyMode", "state", "role", "epoch", "lastSeq", "lastRecordSeq", "readSeq"};
  using Kind = plain::Value::Kind;
  plain::Scanner scan(text);
  scan.skipSpace();
  if (!scan.take('[')) return std::nullopt;
  std::vector<RoomSummary> rooms;
  scan.skipSpace();
  // An empty list closes here and skips the loop. Inside the loop a comma leads to another record,
  // so the closing bracket is looked for only after a room.
  bool more = !scan.take(']');
  while (more) {
    // Each key's last value; a null (or no value) is absent.
    std::array<plain::Value, keys> seen{};
    // A name outside kNames matches no slot and is dropped; a repeated name overwrites its slot.
    const bool read = scan.record([&seen](std::string_view name, const plain::Value& value) {
      for (std::size_t key = 0; key < keys; ++key) {
        if (kNames[key] == name) seen[key] = value;
      }
    });
    const auto is = [&seen](Member key, Kind kind) { return seen[key].kind == kind; };
    const auto absentOr = [&seen](Member key, Kind kind) { return seen[key].kind == Kind::null || seen[key].kind == kind; };
    // role, lastRecordSeq and readSeq may be absent, the other six may not. A required field that
    // is null or missing keeps Kind::null, which is neither text nor count, so the whole attempt
    // is given up.
    if (!read || !is(roomId, Kind::text) || !is(type, Kind::text) || !is(historyMode, Kind::text) ||
        !is(state, Kind::text) || !absentOr(role, Kind::text) || !is(epoch, Kind::count) ||
        !is(lastSeq, Kind::count) || !absentOr(lastRecordSeq, Kind::count) || !absentOr(readSeq, Kind::count)) {
      return std::nullopt;
    }
    // The reference holds only until the next emplace_back, which may move the rooms, so it is
    // taken anew in each round.
    RoomSummary& room = rooms.emplace_back();
    room.roomId = seen[roomId].text;
    room.type = RoomType::fromText(seen[type].text);
    room.historyMode = seen[historyMode].text;
    room.state = seen[state].text;
    // Assigned only when present, so that an absent role stays nullopt and does not become an
    // empty text.
    if (is(role, Kind::text)) room.role = std::string(seen[role].text);
    room.epoch = seen[epoch].count;
    room.lastSeq = seen[lastSeq].count;
    if (is(lastRecordSeq, Kind::count)) room.lastRecordSeq = seen[lastRecordSeq].count;
    if (is(readSeq, Kind::count)) room.readSeq = seen[readSeq].count;
    scan.skipSpace();
    more = scan.take(',');
    // After a room only a comma or the closing bracket will do; the rooms gathered so far are
    // dropped with the attempt.
    if (!more && !scan.take(']')) return std::nullopt;
  }
  if (!scan.finished()) return std::nullopt;
  return rooms;
}

}  // namespace

namespace records {

// Stands outside the unnamed namespace and so has external linkage: code that already holds a
// parsed value can read a room list without going back to text.
Decoded<std::vector<RoomSummary>> readRoomList(const strict::Json& value) {
  return strict::list<RoomSummary>(value, "room", readRoomSummary);
}

}  // namespace records

Decoded<std::vector<RoomSummary>> decodeRoomSummaries(std::string_view text) {
  // The test is whether a list was read, not whether it has rooms: for "[]" the optional holds an
  // empty vector, which is returned without a second parse.
  if (std::optional<std::vector<RoomSummary>> rooms = readPlainRoomList(text)) return std::move(*rooms);
  return strict::decodeText<std::vector<RoomSummary>>(text, records::readRoomList);
}

Decoded<People> decodePeople(std::string_view text) { return strict::decodeText<People>(text, readPeople); }

Decoded<RoomMembers> decodeRoomMembers(std::string_view text) {
  return strict::decodeText<RoomMembers>(text, readMembers);
}

}  // namespace corvane::app::model
