// The model's direct-message room with a person: found by its members, loaded first when unknown,
// or made when there is none.
#include <gtest/gtest.h>

#include "app/model/testing/ModelSeed.h"
#include "app/model/tests/RoomWorkFixture.h"

namespace corvane::app::model::testing {
namespace {

// Checks how a direct-message room with a person is found or made. Rooms go into the model's
// directory and their members into the fake core before find is called. A room fits when it is a
// dm, is not deleted and has the person as its other member; otherwise the core is asked to create
// one. The core's recorded calls show whether that happened.
class ModelDirectRoomTest : public RoomWorkFixture {
 protected:
  void SetUp() override { openWorkReady(); }
  static RoomSummary directSummary(const std::string& id, const std::string& type, const std::string& state) {
    RoomSummary room;
    room.roomId = id;
    room.type = RoomType::fromText(type);
    room.state = state;
    return room;
  }
  // Keeps only the creation calls, so other calls to the core do not disturb the counts.
  std::vector<std::string> createCalls() const {
    std::vector<std::string> made;
    for (const std::string& call : core->calls) {
      if (call.starts_with("createRoom")) made.push_back(call);
    }
    return made;
  }
};

TEST_F(ModelDirectRoomTest, TheRoomWhoseOtherMemberIsThePersonIsFoundAndNothingIsMade) {
  // Each earlier room misses one condition: g1 has bob but is a group, d-old is deleted, and
  // d-carol is with someone else. The fitting room comes last, so stopping too early gives a wrong
  // id.
  seed(*model).directory().rooms.set({directSummary("g1", "group", "active"), directSummary("d-old", "dm", "deleted"),
                                      directSummary("d-carol", "dm", "active"),
                                      directSummary("d-bob", "dm", "active")});
  setMembers("g1", {"alice", "bob"});
  setMembers("d-old", {"alice", "bob"});
  setMembers("d-carol", {"alice", "carol"});
  setMembers("d-bob", {"alice", "bob"});
  EXPECT_EQ(value(model->directRooms().find("bob")).value(), "d-bob");
  EXPECT_TRUE(createCalls().empty());
}

TEST_F(ModelDirectRoomTest, WithoutOneADirectRoomWithFullHistoryIsMade) {
  seed(*model).directory().rooms.set(
      {directSummary("d-carol", "dm", "active"), directSummary("d-old", "dm", "deleted")});
  setMembers("d-carol", {"alice", "carol"});
  setMembers("d-old", {"alice", "bob"});
  EXPECT_EQ(value(model->directRooms().find("bob")).value(), "new-room");
  const std::vector<std::string> made = createCalls();
  ASSERT_EQ(made.size(), 1u);
  // The call is recorded as text, so its arguments are checked as fragments. The spaces around
  // full keep it from matching part of a longer word.
  EXPECT_TRUE(made[0].starts_with("createRoom dm ")) << made[0];
  EXPECT_NE(made[0].find("\"bob\""), std::string::npos) << made[0];
  EXPECT_NE(made[0].find(" full "), std::string::npos) << made[0];
}

TEST_F(ModelDirectRoomTest, AFailedCreationAnswersItsFailureToTheScreenThatAsked) {
  core->createRefusal = "not allowed";
  // The outer value is the ended task and the inner Outcome is its answer, which is where the
  // refusal must be.
  const Outcome<std::string> found = value(model->directRooms().find("bob")).value();
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error().message, "not allowed");
  EXPECT_EQ(model->error(), std::nullopt) << "the screen that asked shows it";
}

}  // namespace
}  // namespace corvane::app::model::testing
