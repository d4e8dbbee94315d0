// The service's room creation, its file store, the caller's device list and device removal, and
// the security activity it records.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "devservice/logic/chat_service.h"
#include "devservice/testing/test_service.h"
#include "json/read.h"
#include "json/write.h"
#include "service_fixture.h"
#include "service_helpers.h"

namespace corvane::devservice::testing {
namespace {

// The events of the answer whose type is `type`.
std::vector<json::Value> events_of_type(const json::Value& answer, const std::string& type) {
  // Holds copies, so the result stays valid when the answer passed in is a temporary, as in
  // several calls below. The events keep the answer's order.
  std::vector<json::Value> found;
  for (const json::Value& event : array_at(answer, "events")) {
    if (text_at(event, "type") == type) found.push_back(event);
  }
  return found;
}

// Three people with one device each and no room yet. Each test makes the rooms it needs, so checks
// on an empty or one-entry room list hold.
class RoomsFilesTest : public ServiceTest {
 protected:
  // Expects 201, so it fits only requests that make a new room. Asking again for an existing
  // direct room answers 200 and has to go through call().
  std::string create(const ClientDevice& caller, const std::string& body) {
    const HttpResponse answer = call(caller, "POST", "/rooms", body);
    EXPECT_EQ(answer.status, 201) << answer.body;
    return text_at(parsed(answer.body), "roomId");
  }

  ClientDevice alice_ = register_device(service(), "alice");
  ClientDevice bob_ = register_device(service(), "bob");
  ClientDevice carol_ = register_device(service(), "carol");
};

TEST_F(RoomsFilesTest, ANewRoomHoldsItsCreatorAndEachListedPersonOnceWithTheGivenOrDefaultMode) {
  const std::string room =
      create(alice_, R"({"members":[{"userId":"bob","role":"member"},{"userId":"bob"}],"type":"group"})");
  std::optional<RoomView> view = service().room(room);
  ASSERT_TRUE(view);
  // Bob was listed twice and Alice not at all, yet each is there once, with the creator first.
  EXPECT_EQ(view->members, (std::vector<std::string>{"alice", "bob"}));
  // False although the room's type is "group", so this flag does not follow from the type.
  EXPECT_FALSE(view->has_group);
  EXPECT_EQ(service().room_type(room), "group");
  // Bob lists it with the service's default mode; Carol does not see it.
  const json::Value listed = parsed(call(bob_, "GET", "/rooms").body);
  ASSERT_EQ(array_at(listed, "rooms").size(), 1u);
  EXPECT_EQ(text_at(array_at(listed, "rooms").front(), "historyMode"), "full");
  EXPECT_TRUE(array_at(parsed(call(carol_, "GET", "/rooms").body), "rooms").empty());

  // The default is switched after the first room was checked with "full". Of the next two rooms,
  // one names its mode and the other leaves it out, which shows that the request's mode wins over
  // the default.
  service().set_default_history_mode("from-join");
  const std::string chosen = create(alice_, R"({"historyMode":"none","members":[],"type":"channel"})");
  const std::string defaulted = create(alice_, R"({"members":[],"type":"channel"})");
  const json::Value rooms = parsed(call(alice_, "GET", "/rooms").body);
  // Alice's list also holds the first room, so the two new ones are found by id.
  for (const json::Value& entry : array_at(rooms, "rooms")) {
    const std::string id = text_at(entry, "roomId");
    if (id == chosen) {
      EXPECT_EQ(text_at(entry, "historyMode"), "none");
    } else if (id == defaulted) {
      EXPECT_EQ(text_at(entry, "historyMode"), "from-join");
    }
  }
  // With equal ids the first branch above would take both rooms and the default would go
  // unchecked.
  EXPECT_NE(chosen, defaulted);
}

TEST_F(RoomsFilesTest, ADirectRoomIsMadeOnceForTwoPeopleAndNeedsExactlyTwo) {
  const std::string room = create(alice_, R"({"members":[{"userId":"bob"}],"type":"dm"})");
  // Each lists it as made, the maker as its owner.
  for (const auto& [caller, role] : {std::pair{&alice_, "owner"}, std::pair{&bob_, "member"}}) {
    // Each person's list is read separately, because the same room shows a different role to each
    // of them.
    const json::Value listed = parsed(call(*caller, "GET", "/rooms").body);
    ASSERT_EQ(array_at(listed, "rooms").size(), 1u);
    EXPECT_EQ(text_at(array_at(listed, "rooms").front(), "type"), "dm");
    EXPECT_EQ(text_at(array_at(listed, "rooms").front(), "role"), role);
  }
  // The other person asking for the same conversation gets the existing one.
  const HttpResponse again = call(bob_, "POST", "/rooms", R"({"members":[{"userId":"alice"}],"type":"dm"})");
  // 200 instead of 201 tells the caller that nothing was made. It makes no difference that Bob
  // asks now and Alice asked before.
  EXPECT_EQ(again.status, 200);
  // Both sides are parsed, so the order of the keys does not matter.
  EXPECT_EQ(parsed(again.body), parsed(R"({"existing":true,"roomId":")" + room + "\"}"));
  // Another pair gets its own.
  EXPECT_NE(create(alice_, R"({"members":[{"userId":"carol"}],"type":"dm"})"), room);
  // The caller counts as one of the two: two listed people make three, and an empty list below
  // leaves Alice alone. Both answer 409, not the 400 given for malformed requests.
  EXPECT_EQ(call(alice_, "POST", "/rooms", R"({"members":[{"userId":"bob"},{"userId":"carol"}],"type":"dm"})").status,
            409);
  EXPECT_EQ(call(alice_, "POST", "/rooms", R"({"members":[],"type":"dm"})").status, 409);
}

TEST_F(RoomsFilesTest, MalformedRoomRequestsAreRefusedAndMakeNoRoom) {
  // The bodies are, in order: broken JSON, an array, a missing type, an object as members, a user
  // id with a slash, an entry without userId, and a number as historyMode.
  for (const char* body :
       {"{", "[]", R"({"members":[]})", R"({"members":{},"type":"group"})",
        R"({"members":[{"userId":"a/b"}],"type":"group"})", R"({"members":[{"name":"bob"}],"type":"group"})",
        R"({"historyMode":1,"members":[],"type":"group"})"}) {
    EXPECT_EQ(call(alice_, "POST", "/rooms", std::string(body)).status, 400) << body;
  }
  EXPECT_TRUE(array_at(parsed(call(alice_, "GET", "/rooms").body), "rooms").empty());
}

TEST_F(RoomsFilesTest, FilesAreKeptAsUploadedForTheRoomsMembersUntilDeleted) {
  const std::string room = create(alice_, R"({"members":[{"userId":"bob"}],"type":"group"})");
  // The length is given because the data starts with a zero byte, at which a plain C string would
  // end and leave nothing. It counts 3 escaped bytes plus the 7 characters of " binary", 10 in
  // all.
  const std::string bytes("\x00\xff\x01 binary", 10);
  const HttpResponse uploaded = call(alice_, "POST", "/rooms/" + room + "/files", bytes);
  ASSERT_EQ(uploaded.status, 201) << uploaded.body;
  const std::string file = text_at(parsed(uploaded.body), "fileId");
  EXPECT_EQ(service().stored_file(room, file), bytes);
  // An empty upload is a file too.
  EXPECT_EQ(call(alice_, "POST", "/rooms/" + room + "/files", std::string()).status, 201);

  // Bob did not upload the file; being a member is enough to read it, byte for byte.
  EXPECT_EQ(call(bob_, "GET", "/rooms/" + room + "/files/" + file), (HttpResponse{200, bytes}));
  // Someone outside the room gets 404 and not 403, the same answer as for a file that does not
  // exist.
  EXPECT_EQ(call(carol_, "GET", "/rooms/" + room + "/files/" + file).status, 404);
  EXPECT_EQ(call(carol_, "DELETE", "/rooms/" + room + "/files/" + file).status, 404);
  // Path-like ids, an escaped question mark and a cut-off escape are all answered as unknown
  // files.
  for (const char* id : {"..", ".", "x%3Fy", "%2"}) {
    EXPECT_EQ(call(bob_, "GET", "/rooms/" + room + "/files/" + id).status, 404) << id;
  }

  // A member may delete a file that someone else uploaded. The second delete finds nothing and
  // gives 404, unlike push registrations, where repeating a removal answers 204.
  EXPECT_EQ(call(bob_, "DELETE", "/rooms/" + room + "/files/" + file).status, 204);
  EXPECT_EQ(call(bob_, "GET", "/rooms/" + room + "/files/" + file).status, 404);
  EXPECT_EQ(call(bob_, "DELETE", "/rooms/" + room + "/files/" + file).status, 404);
  EXPECT_FALSE(service().stored_file(room, file));
}

TEST_F(RoomsFilesTest, AnUploadOverTheLimitIsRefusedWithAMessage) {
  const std::string room = create(alice_, R"({"members":[],"type":"group"})");
  // The limit is inclusive: with 4 set, the five bytes "12345" are refused and the four bytes
  // "1234" are stored.
  service().set_upload_limit(4);
  const HttpResponse refused = call(alice_, "POST", "/rooms/" + room + "/files", std::string("12345"));
  EXPECT_EQ(refused.status, 413);
  EXPECT_EQ(parsed(refused.body), parsed(R"({"message":"This file is too large."})"));
  EXPECT_EQ(call(alice_, "POST", "/rooms/" + room + "/files", std::string("1234")).status, 201);
  // No body is passed here at all, which is an error, while the empty body in the test above makes
  // an empty file.
  EXPECT_EQ(call(alice_, "POST", "/rooms/" + room + "/files").status, 400);
}

TEST_F(RoomsFilesTest, TheDeviceListShowsOnlyTheCallersDevices) {
  const ClientDevice second = register_device(service(), "alice");
  const json::Value listed = parsed(call(alice_, "GET", "/devices").body);
  const json::Value::Array& devices = array_at(listed, "devices");
  // Four devices are registered in total; Bob's and Carol's must not appear in Alice's list.
  ASSERT_EQ(devices.size(), 2u);
  std::vector<std::string> ids;
  for (const json::Value& device : devices) {
    ids.push_back(text_at(device, "device"));
    EXPECT_EQ(text_at(device, "kind"), "user");
    // Both devices are compared with the first one's issue time, so the test relies on the
    // service's clock standing still between the two registrations.
    EXPECT_EQ(text_at(device, "createdAt"), alice_.certificate.cert.issued_at);
  }
  // Sorting both sides keeps the check independent of the order in which the service lists
  // devices.
  std::sort(ids.begin(), ids.end());
  std::vector<std::string> expected{alice_.id, second.id};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(ids, expected);
}

TEST_F(RoomsFilesTest, RemovingADeviceTakesOnlyOneOfTheCallersOwnAndRecordsIt) {
  const ClientDevice second = register_device(service(), "alice");
  // An existing device of someone else gives 403, an id that names no device 404. The check after
  // these three requests shows that none of them removed anything.
  EXPECT_EQ(call(bob_, "DELETE", "/devices/" + second.id).status, 403);
  EXPECT_EQ(call(alice_, "DELETE", "/devices/no-such-device").status, 404);
  EXPECT_EQ(call(alice_, "DELETE", "/devices/..").status, 404);
  EXPECT_TRUE(service().device(second.id));

  EXPECT_EQ(call(alice_, "DELETE", "/devices/" + second.id), (HttpResponse{204, ""}));
  EXPECT_FALSE(service().device(second.id));
  EXPECT_EQ(array_at(parsed(call(alice_, "GET", "/devices").body), "devices").size(), 1u);

  const json::Value mine = parsed(call(alice_, "GET", "/security/events?scope=me").body);
  // Must stop the test when it fails, because calling front() on an empty vector is undefined.
  ASSERT_EQ(events_of_type(mine, "device.removed").size(), 1u);
  const json::Value event = events_of_type(mine, "device.removed").front();
  EXPECT_EQ(text_at(event, "device"), second.id);
  // Bob's own log has no removal; the organisation's holds Alice's with her id.
  EXPECT_TRUE(events_of_type(parsed(call(bob_, "GET", "/security/events?scope=me").body), "device.removed").empty());
  // Bob can read the organisation's log, and there the "user" field tells whose device was
  // removed.
  const json::Value org = parsed(call(bob_, "GET", "/security/events?scope=org").body);
  ASSERT_EQ(events_of_type(org, "device.removed").size(), 1u);
  EXPECT_EQ(text_at(events_of_type(org, "device.removed").front(), "user"), "alice");
  EXPECT_EQ(call(bob_, "GET", "/security/events?scope=all").status, 400);
}

TEST_F(RoomsFilesTest, MembersCarryTheirRoles) {
  // Alice lists herself as a plain member but stays owner as the creator. Bob's "admin" is kept as
  // sent, and Carol, listed without a role, becomes a member.
  const std::string room = create(alice_, R"({"members":[{"userId":"alice","role":"member"},)"
                                          R"({"userId":"bob","role":"admin"},{"userId":"carol"}],"type":"group"})");
  EXPECT_EQ(parsed(call(bob_, "GET", "/rooms/" + room + "/members").body),
            parsed(R"({"members":[{"userId":"alice","role":"owner"},{"userId":"bob","role":"admin"},)"
                   R"({"userId":"carol","role":"member"}]})"));

  // An "add" gives a role, also to someone already in the room; a removal forgets it.
  const std::string change = R"({"add":[{"userId":"carol","role":"moderator"},{"userId":"dave"}],"remove":["bob"]})";
  // Carol's role changes in place, Dave goes to the end, and Bob drops out.
  EXPECT_EQ(call(alice_, "POST", "/rooms/" + room + "/members", change).status, 200);
  // Bob comes back behind Dave and as "member", since his "admin" went with the removal. The
  // "remove" list can be left out.
  EXPECT_EQ(call(alice_, "POST", "/rooms/" + room + "/members", R"({"add":[{"userId":"bob"}]})").status, 200);
  EXPECT_EQ(parsed(call(alice_, "GET", "/rooms/" + room + "/members").body),
            parsed(R"({"members":[{"userId":"alice","role":"owner"},{"userId":"carol","role":"moderator"},)"
                   R"({"userId":"dave","role":"member"},{"userId":"bob","role":"member"}]})"));

  // A role that is present must be text: a number is refused, and so is null, which does not count
  // as leaving the role out.
  EXPECT_EQ(call(alice_, "POST", "/rooms", R"({"members":[{"userId":"bob","role":1}],"type":"group"})").status, 400);
  EXPECT_EQ(call(alice_, "POST", "/rooms/" + room + "/members", R"({"add":[{"userId":"bob","role":null}]})").status,
            400);
}

TEST_F(RoomsFilesTest, LeavingTakesTheCallerOutWithoutASecurityEvent) {
  const std::string room = create(alice_, R"({"members":[{"userId":"bob","role":"admin"}],"type":"group"})");
  // Taken before Bob leaves, so that the same count afterwards shows that leaving added no event.
  const std::size_t bobsEvents = array_at(parsed(call(bob_, "GET", "/security/events?scope=me").body), "events").size();
  EXPECT_EQ(call(bob_, "GET", "/rooms/" + room + "/leave").status, 405);
  EXPECT_EQ(call(bob_, "POST", "/rooms/" + room + "/leave", "{}"), (HttpResponse{200, "{}"}));
  // The room lives on with Alice alone in it.
  EXPECT_EQ(service().room(room)->members, (std::vector<std::string>{"alice"}));
  EXPECT_TRUE(array_at(parsed(call(bob_, "GET", "/rooms").body), "rooms").empty());
  EXPECT_EQ(array_at(parsed(call(bob_, "GET", "/security/events?scope=me").body), "events").size(), bobsEvents);
  // Someone who is not (or no longer) a member finds no room to leave.
  EXPECT_EQ(call(bob_, "POST", "/rooms/" + room + "/leave", "{}").status, 404);
  EXPECT_EQ(call(carol_, "POST", "/rooms/" + room + "/leave", "{}").status, 404);

  // Back in by an "add" without a role, the earlier role is gone.
  EXPECT_EQ(call(alice_, "POST", "/rooms/" + room + "/members", R"({"add":[{"userId":"bob"}]})").status, 200);
  // Bob was an admin before he left and is a plain member now, so leaving forgets the role just as
  // a removal does.
  EXPECT_EQ(parsed(call(alice_, "GET", "/rooms/" + room + "/members").body),
            parsed(R"({"members":[{"userId":"alice","role":"owner"},{"userId":"bob","role":"member"}]})"));
}

TEST_F(RoomsFilesTest, RegistrationsAreRecordedAndARemovalFromARoomIsNoAccountEvent) {
  const json::Value mine = parsed(call(alice_, "GET", "/security/events?scope=me").body);
  const std::vector<json::Value> registered = events_of_type(mine, "device.registered");
  // Just one event, although three people registered: the "me" scope holds back those of Bob and
  // Carol.
  ASSERT_EQ(registered.size(), 1u);
  EXPECT_EQ(text_at(registered.front(), "device"), alice_.id);
  const std::string room = create(alice_, R"({"members":[{"userId":"bob"}],"type":"group"})");
  // Counted after the room was made, so only the removal that follows could change the number.
  const std::size_t before = array_at(parsed(call(bob_, "GET", "/security/events?scope=me").body), "events").size();
  EXPECT_EQ(call(alice_, "POST", "/rooms/" + room + "/members", R"({"remove":["bob"]})").status, 200);
  const json::Value bobs = parsed(call(bob_, "GET", "/security/events?scope=me").body);
  EXPECT_EQ(array_at(bobs, "events").size(), before);
  // The equal count already rules out a new event; this also names the type that must not appear
  // in Bob's own log.
  EXPECT_TRUE(events_of_type(bobs, "room-member-removed").empty());
}

}  // namespace
}  // namespace corvane::devservice::testing
