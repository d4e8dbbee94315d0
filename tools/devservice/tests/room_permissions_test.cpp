// Who may change a room: owners and moderators add people and manage webhooks and alert
// subscriptions; moderators remove plain members, owners anyone; only owners change roles and
// delete; nothing changes in a direct message. Each rule both ways.
#include <gtest/gtest.h>

#include <string>

#include "devservice/logic/chat_service.h"
#include "devservice/testing/test_service.h"
#include "json/read.h"
#include "service_fixture.h"
#include "service_helpers.h"

namespace corvane::devservice::testing {
namespace {

// The group has one person of each rank: Alice, who made it, is owner, Bob moderator and Carol
// plain member. Dave has a device but starts outside. The tests change roles as they go, so the
// order of calls within a test matters.
class RoomPermissionsTest : public ServiceTest {
 protected:
  // GoogleTest calls this after the fixture is constructed, so the devices declared below are
  // already registered when Alice makes the rooms.
  void SetUp() override {
    group_ = make(alice_, R"({"members":[{"userId":"bob","role":"moderator"},{"userId":"carol"}],"type":"group"})");
    dm_ = make(alice_, R"({"members":[{"userId":"bob"}],"type":"dm"})");
  }
  // The status check is an EXPECT because GoogleTest's ASSERT macros return without a value and
  // cannot be used in a function that returns a string.
  std::string make(const ClientDevice& who, const std::string& body) {
    const HttpResponse made = call(who, "POST", "/rooms", body);
    EXPECT_EQ(made.status, 201) << made.body;
    return text_at(parsed(made.body), "roomId");
  }
  // One request carries both additions and removals. An "add" for someone already in the room sets
  // their role.
  HttpResponse change(const ClientDevice& who, const std::string& room, const std::string& body) {
    return call(who, "POST", "/rooms/" + room + "/members", body);
  }
  // Asks as Alice, so it works only while she can read the room's member list. "-" stands for a
  // person who is not in that list, which lets a test check an absence with the same comparison as
  // a role.
  std::string role(const std::string& room, const std::string& user) {
    const json::Value listed = parsed(call(alice_, "GET", "/rooms/" + room + "/members").body);
    for (const json::Value& member : array_at(listed, "members")) {
      if (text_at(member, "userId") == user) return text_at(member, "role");
    }
    return "-";
  }
  static std::string message(const HttpResponse& answer) { return text_at(parsed(answer.body), "message"); }

  ClientDevice alice_ = register_device(service(), "alice");
  ClientDevice bob_ = register_device(service(), "bob");
  ClientDevice carol_ = register_device(service(), "carol");
  ClientDevice dave_ = register_device(service(), "dave");
  std::string group_;
  std::string dm_;
};

TEST_F(RoomPermissionsTest, OwnersAndModeratorsAddPeopleAsMembers) {
  // Carol's request is the same one that Bob makes successfully below, so only her role can
  // explain the refusal.
  const HttpResponse refused = change(carol_, group_, R"({"add":[{"userId":"dave","role":"member"}],"remove":[]})");
  EXPECT_EQ(refused.status, 403);
  EXPECT_FALSE(message(refused).empty()) << "a refusal carries a message";
  EXPECT_EQ(change(bob_, group_, R"({"add":[{"userId":"dave","role":"member"}],"remove":[]})").status, 200);
  EXPECT_EQ(role(group_, "dave"), "member");
  // Only an owner adds someone as other than a member.
  EXPECT_EQ(change(bob_, group_, R"({"add":[{"userId":"erin","role":"moderator"}],"remove":[]})").status, 403);
  // Erin has no device registered in this fixture, yet she can be added and given a role.
  EXPECT_EQ(change(alice_, group_, R"({"add":[{"userId":"erin","role":"moderator"}],"remove":[]})").status, 200);
  EXPECT_EQ(role(group_, "erin"), "moderator");
}

TEST_F(RoomPermissionsTest, OnlyOwnersChangeRolesTheFoundersToo) {
  // Carol is already a member, so this is a role change and not an addition. Moderators may add
  // people but may not do this.
  EXPECT_EQ(change(bob_, group_, R"({"add":[{"userId":"carol","role":"moderator"}],"remove":[]})").status, 403);
  EXPECT_EQ(role(group_, "carol"), "member");
  EXPECT_EQ(change(alice_, group_, R"({"add":[{"userId":"carol","role":"moderator"}],"remove":[]})").status, 200);
  EXPECT_EQ(role(group_, "carol"), "moderator");
  EXPECT_EQ(change(alice_, group_, R"({"add":[{"userId":"bob","role":"owner"}],"remove":[]})").status, 200);
  // This works only because Bob was made an owner in the step before. It leaves the founder a
  // plain member, which the rest of the test builds on.
  EXPECT_EQ(change(bob_, group_, R"({"add":[{"userId":"alice","role":"member"}],"remove":[]})").status, 200);
  EXPECT_EQ(role(group_, "alice"), "member");
  // The room list gives each caller's role from the member list.
  const json::Value rooms = parsed(call(alice_, "GET", "/rooms").body);
  // The list may hold the direct message too, where Alice has another role, so the group is picked
  // out by its id.
  for (const json::Value& room : array_at(rooms, "rooms")) {
    if (text_at(room, "roomId") == group_) {
      EXPECT_EQ(text_at(room, "role"), "member");
    }
  }
  // Alice is now refused what she could do at the start: having founded the room gives no lasting
  // right.
  EXPECT_EQ(change(alice_, group_, R"({"add":[{"userId":"carol","role":"owner"}],"remove":[]})").status, 403);
  // Bob is an owner by now, so the 400 is about the role name "admin" and not about his rights.
  EXPECT_EQ(change(bob_, group_, R"({"add":[{"userId":"carol","role":"admin"}],"remove":[]})").status, 400);
}

TEST_F(RoomPermissionsTest, ModeratorsRemovePlainMembersOwnersAnyone) {
  // Dave becomes a moderator so that Bob can be tested against someone of his own rank.
  change(alice_, group_, R"({"add":[{"userId":"dave","role":"moderator"}],"remove":[]})");
  EXPECT_EQ(change(carol_, group_, R"({"add":[],"remove":["bob"]})").status, 403);
  // A moderator can remove neither another moderator nor an owner. Carol, a plain member, is the
  // one person here whom Bob may remove.
  EXPECT_EQ(change(bob_, group_, R"({"add":[],"remove":["dave"]})").status, 403);
  const HttpResponse founder = change(bob_, group_, R"({"add":[],"remove":["alice"]})");
  EXPECT_EQ(founder.status, 403);
  EXPECT_EQ(role(group_, "alice"), "owner");
  EXPECT_EQ(change(bob_, group_, R"({"add":[],"remove":["carol"]})").status, 200);
  EXPECT_EQ(role(group_, "carol"), "-");
  // Dave and Bob are both moderators at this point, so these two removals show what an owner can
  // do beyond a moderator.
  EXPECT_EQ(change(alice_, group_, R"({"add":[],"remove":["dave"]})").status, 200);
  EXPECT_EQ(change(alice_, group_, R"({"add":[],"remove":["bob"]})").status, 200);
}

TEST_F(RoomPermissionsTest, NothingChangesInADirectMessage) {
  // Alice made this conversation and is its owner, so the refusals come from the room's type and
  // not from her role.
  EXPECT_EQ(change(alice_, dm_, R"({"add":[{"userId":"carol","role":"member"}],"remove":[]})").status, 403);
  EXPECT_EQ(change(alice_, dm_, R"({"add":[],"remove":["bob"]})").status, 403);
  EXPECT_EQ(role(dm_, "bob"), "member");
  // With both lists empty there is nothing to refuse, and the request succeeds even here.
  EXPECT_EQ(change(alice_, dm_, R"({"add":[],"remove":[]})").status, 200);
}

TEST_F(RoomPermissionsTest, WebhooksBelongToTheManagersOfGroupsAndChannelsUpToTen) {
  const std::string hooks = "/rooms/" + group_ + "/hooks";
  EXPECT_EQ(call(carol_, "POST", hooks, R"({"name":"CI"})").status, 403);
  EXPECT_EQ(call(carol_, "GET", hooks).status, 403);
  EXPECT_EQ(call(alice_, "POST", "/rooms/" + dm_ + "/hooks", R"({"name":"CI"})").status, 403);
  // The refused requests above made no webhook, so all ten places are still free. The names are
  // equal on purpose of the count alone: a repeated name is accepted. The ASSERT stops the test
  // early, since the limit check below needs exactly ten.
  for (int made = 0; made < 10; ++made) {
    ASSERT_EQ(call(bob_, "POST", hooks, R"({"name":"CI"})").status, 201) << made;
  }
  // Bob made the ten and Alice asks for the next, so the limit counts per room and not per person.
  const HttpResponse eleventh = call(alice_, "POST", hooks, R"({"name":"CI"})");
  EXPECT_EQ(eleventh.status, 409);
  EXPECT_EQ(message(eleventh), "A conversation can have up to 10 webhooks.");
  EXPECT_EQ(call(carol_, "DELETE", hooks + "/hook-1").status, 403);
  // Relies on one of the ten having the id "hook-1". Removing it takes the count from 10 to 9, and
  // the next create succeeds again.
  EXPECT_EQ(call(bob_, "DELETE", hooks + "/hook-1").status, 204);
  EXPECT_EQ(call(alice_, "POST", hooks, R"({"name":"CI"})").status, 201);
}

TEST_F(RoomPermissionsTest, AnyOwnerDeletesTheRoom) {
  EXPECT_EQ(call(bob_, "DELETE", "/rooms/" + group_).status, 403);
  // Carol did not make the room. Promoting her shows that being an owner is enough to delete it.
  change(alice_, group_, R"({"add":[{"userId":"carol","role":"owner"}],"remove":[]})");
  EXPECT_EQ(call(carol_, "DELETE", "/rooms/" + group_).status, 204);
  // The room is gone for its founder as well, so even reading its members gives 404.
  EXPECT_EQ(call(alice_, "GET", "/rooms/" + group_ + "/members").status, 404);
}

TEST_F(RoomPermissionsTest, SettingsTakeOnlyTheirKeysAndAlertsFromManagers) {
  const std::string settings = "/rooms/" + group_ + "/settings";
  struct Case {
    const ClientDevice* who;
    const char* body;
    int status;
  };
  // The rows run in order against one room, and what an accepted row sets stays for the next.
  // Carol may set aiContext but not the two alert keys. Bob's and Alice's 400s are about the value
  // or the key, since their roles would allow a change.
  const std::vector<Case> cases{
      {&carol_, R"({"aiContext":"more"})", 200},
      {&carol_, R"({"aiContext":3})", 400},
      {&carol_, R"({"trellan":["pelmark.p1"]})", 403},
      {&carol_, R"({"trellanProjects":["web"]})", 403},
      {&bob_, R"({"trellan":["pelmark.p1"]})", 200},
      {&bob_, R"({"trellanProjects":["web"]})", 200},
      {&bob_, R"({"trellan":"pelmark.p1"})", 400},
      {&bob_, R"({"trellan":[1]})", 400},
      {&alice_, R"({"colour":"red"})", 400},
      {&alice_, R"({"trellanAvailable":true})", 400},
  };
  for (const Case& c : cases) EXPECT_EQ(call(*c.who, "PUT", settings, c.body).status, c.status) << c.body;
  // Only the three accepted values are there, so no refused row left a trace. Each request set one
  // key and kept the others.
  EXPECT_EQ(call(carol_, "GET", settings).body,
            R"({"aiContext":"more","trellan":["pelmark.p1"],"trellanProjects":["web"]})");
}

// Needs a service of its own because the projects are given in the options it is built with, so it
// uses no fixture.
TEST(RoomPlatformTest, ProjectsOfThePlatformComeWithTheSettingsWhenNamed) {
  ServiceOptions options;
  options.trellan_projects = {{"web", "Web & API"}, {"app", "Phone app"}};
  TestService named(options);
  const ClientDevice alice = register_device(named.service(), "alice");
  // Sends a request as Alice with her bearer token. An empty optional means a request without a
  // body, which is different from an empty body.
  const auto call = [&](std::string_view method, const std::string& path, std::optional<std::string> body) {
    return named.service().handle(method, path, bearer(alice.token), std::move(body));
  };
  const std::string room = text_at(parsed(call("POST", "/rooms", R"({"members":[],"type":"channel"})").body), "roomId");
  // Projects come in the order of the options, "web" before "app", and the "trellan" key is left
  // out until it has been set.
  EXPECT_EQ(call("GET", "/rooms/" + room + "/settings", std::nullopt).body,
            R"({"aiContext":"","projects":[{"name":"Web & API","slug":"web"},{"name":"Phone app","slug":"app"}],)"
            R"("trellanAvailable":true})");
  // A change is answered with the complete settings, not only with the key that was sent.
  EXPECT_EQ(call("PUT", "/rooms/" + room + "/settings", std::string(R"({"trellan":["a"]})")).body,
            R"({"aiContext":"","projects":[{"name":"Web & API","slug":"web"},{"name":"Phone app","slug":"app"}],)"
            R"("trellan":["a"],"trellanAvailable":true})");
}

}  // namespace
}  // namespace corvane::devservice::testing
