#include "app/model/values/RoomSummary.h"

#include "app/model/values/StrictJson.h"

namespace corvane::app::model {

namespace {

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

Decoded<std::vector<RoomSummary>> readRoomList(const strict::Json& value) {
  return strict::list<RoomSummary>(value, "room", readRoomSummary);
}

}  // namespace

Decoded<std::vector<RoomSummary>> decodeRoomSummaries(std::string_view text) {
  return strict::decodeText<std::vector<RoomSummary>>(text, readRoomList);
}

Decoded<People> decodePeople(std::string_view text) { return strict::decodeText<People>(text, readPeople); }

Decoded<RoomMembers> decodeRoomMembers(std::string_view text) {
  return strict::decodeText<RoomMembers>(text, readMembers);
}

}  // namespace corvane::app::model
