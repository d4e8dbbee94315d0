// The direct-message room with a person over the parts alone, without a model: found among the
// listed rooms by its members (loaded first when unknown), else made with full history; a refusal
// answered to the screen that asked, and nothing made once the session ended.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/model/features/DirectRooms.h"
#include "app/model/tests/SendingBench.h"
#include "app/model/tests/StandAloneParts.h"
#include "app/model/tests/StandAloneService.h"

namespace corvane::app::model::testing {
namespace {

// `directRooms` is built from the base's parts before the constructor's body opens them, so the
// feature exists first and the session opens after it.
struct DirectRoomsBench : SendingBench {
  DirectRoomsBench() { parts.open(); }

  // The state defaults to "active", so a test names one just for the rooms that should be passed
  // over.
  static RoomSummary listed(const std::string& id, RoomType type, const std::string& state = "active") {
    RoomSummary room;
    room.roomId = id;
    room.type = type;
    room.state = state;
    return room;
  }
  // Appends to what the room already has, so a second call for the same room adds people and does
  // not replace them. A room never named here has no entry at all, which is how a test leaves its
  // members unknown.
  void members(const std::string& room, const std::vector<std::string>& users) {
    parts.directory.members.edit([&](std::map<std::string, std::vector<RoomMember>>& all) {
      auto& list = all[room];
      for (const std::string& user : users) list.push_back(RoomMember{user, "member"});
    });
  }
  // Picks the creations out of the core's calls by their prefix, so other calls don't disturb a
  // test that asks what was made.
  std::vector<std::string> made() const {
    std::vector<std::string> calls;
    for (const std::string& call : parts.core->calls) {
      if (call.starts_with("createRoom")) calls.push_back(call);
    }
    return calls;
  }

  DirectRooms directRooms{parts.session.access(), parts.directory, parts.histories, membership, sending};
};

TEST(DirectRooms, TheActiveDirectRoomWhoseOtherMemberIsThePersonIsFoundAndNothingIsMade) {
  DirectRoomsBench bench;
  // Three wrong candidates stand before the right one: a group that has bob in it, a deleted
  // direct room with bob, and an active direct room with somebody else. Dropping the check on
  // type, state or members would make the search stop at one of them.
  bench.parts.directory.rooms.set({DirectRoomsBench::listed("g1", RoomType::group),
                                   DirectRoomsBench::listed("d-old", RoomType::dm, "deleted"),
                                   DirectRoomsBench::listed("d-carol", RoomType::dm),
                                   DirectRoomsBench::listed("d-bob", RoomType::dm)});
  bench.members("g1", {"alice", "bob"});
  bench.members("d-old", {"alice", "bob"});
  bench.members("d-carol", {"alice", "carol"});
  bench.members("d-bob", {"alice", "bob"});
  const auto found = started(bench.parts, bench.directRooms.find("bob"));
  ASSERT_TRUE(found->has_value());
  EXPECT_EQ(found->value(), "d-bob");
  // A room that is found costs nothing: no call to the core and no new reading of the list.
  EXPECT_TRUE(bench.parts.core->calls.empty());
  EXPECT_EQ(bench.refreshes, 0);
}

TEST(DirectRooms, WithoutOneADirectRoomWithFullHistoryIsMadeReadIntoTheListAndOpened) {
  DirectRoomsBench bench;
  // Neither room will do: the first is with carol, the second is with bob but deleted. The deleted
  // one must not be revived, so a new room is made.
  bench.parts.directory.rooms.set(
      {DirectRoomsBench::listed("d-carol", RoomType::dm), DirectRoomsBench::listed("d-old", RoomType::dm, "deleted")});
  bench.members("d-carol", {"alice", "carol"});
  bench.members("d-old", {"alice", "bob"});
  const auto made = started(bench.parts, bench.directRooms.find("bob"));
  ASSERT_TRUE(made->has_value());
  EXPECT_EQ(made->value(), "new-room");
  EXPECT_EQ(bench.made(), std::vector<std::string>{"createRoom dm"});
  // Asserted, because the next line reads the first entry.
  ASSERT_EQ(bench.parts.core->madeWith.size(), 1u);
  const std::string& with = bench.parts.core->madeWith[0];
  // The quotes around the name make this match a whole user id and not a part of a longer one. The
  // ending is the history setting the room was made with.
  EXPECT_NE(with.find("\"bob\""), std::string::npos) << with;
  EXPECT_TRUE(with.ends_with(" full")) << with;
  EXPECT_EQ(bench.refreshes, 1) << "the new room is read into the list";
  EXPECT_FALSE(bench.parts.session.banner());
}

// A direct room whose members are unknown has them read before it is judged; one that turns out to
// be the person's is found, so nothing is made.
TEST(DirectRooms, ADirectRoomWithUnknownMembersHasThemReadFirst) {
  StandAloneService service;  // its timers outlive the transport the parts hold
  DirectRoomsBench bench;
  // Points the parts at the scripted service, so that the reading of members goes to the route set
  // below.
  bench.parts.session.transport = service.transport();
  service.http->routes.insert_or_assign("GET /rooms/d1/members",
                                        ScriptedHttp::answer(200, R"({"members":[{"userId":"alice","role":"owner"},)"
                                                                  R"({"userId":"bob","role":"member"}]})"));
  // No members are set for d1, and that makes them unknown. Judging the room without reading them
  // would miss bob and make a second room with him.
  bench.parts.directory.rooms.set({DirectRoomsBench::listed("d1", RoomType::dm)});
  const auto found = started(bench.parts, bench.directRooms.find("bob"));
  ASSERT_TRUE(found->has_value());
  EXPECT_EQ(found->value(), "d1");
  // One request is enough: the members are read a single time for the one listed room.
  EXPECT_EQ(service.http->requests, std::vector<std::string>{"GET /rooms/d1/members"});
  EXPECT_TRUE(bench.made().empty());
}

TEST(DirectRooms, ARefusedCreationAnswersItsKindToTheScreenThatAskedAndNotTheBanner) {
  DirectRoomsBench bench;
  bench.parts.core->refusal = bridge::NativeError::refused("Not allowed.");
  // No room is listed, so the search goes straight on to the creation, which the core refuses.
  const auto refused = started(bench.parts, bench.directRooms.find("dave"));
  ASSERT_TRUE(refused->has_value());
  ASSERT_FALSE(refused->value());
  EXPECT_EQ(refused->value().error().kind, Failure::Kind::refused);
  EXPECT_EQ(refused->value().error().message, "Not allowed.");
  // Nothing was made, so the list is not read again.
  EXPECT_EQ(bench.refreshes, 0);
  EXPECT_FALSE(bench.parts.session.banner());
}

TEST(DirectRooms, ASearchWhoseSessionEndedMakesNothingAndShowsNothing) {
  DirectRoomsBench bench;
  // Ended before the search starts. With a live session and no listed room the same search would
  // make one, so the empty calls below come from the ended scope.
  bench.parts.session.scope->end();
  const auto ended = started(bench.parts, bench.directRooms.find("bob"));
  ASSERT_TRUE(ended->has_value());
  ASSERT_FALSE(ended->value());
  EXPECT_EQ(ended->value().error().kind, Failure::Kind::cancelled);
  EXPECT_TRUE(bench.parts.core->calls.empty());
  EXPECT_FALSE(bench.parts.session.banner());
}

}  // namespace
}  // namespace corvane::app::model::testing
