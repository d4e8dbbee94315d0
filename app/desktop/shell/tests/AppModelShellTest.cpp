// The shell's adapter over the model with its gated fakes: what it says of a turn and in which
// order (the screens settle a turn's rooms and people together at its end), the lock, and a row's
// sources read through it.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "app/desktop/shell/tests/ShellModelOf.h"
#include "app/model/testing/ModelSeed.h"
#include "app/model/tests/ModelFixture.h"

namespace corvane::app::desktop {
namespace {

model::RoomSummary listedRoom(const std::string& id, model::RoomType type = model::RoomType::group) {
  model::RoomSummary room;
  room.roomId = id;
  room.type = type;
  room.state = "active";
  room.lastSeq = 1;
  return room;
}

class AppModelShellTest : public model::testing::ModelFixture {
 protected:
  void SetUp() override { openReady(); }

  // Every keyed signal of the adapter and of its facts, in the order they came.
  void record() {
    ShellScreenModel& adapter = shell();
    const auto note = [this](std::string what) { heard.push_back(std::move(what)); };
    QObject::connect(&adapter, &ShellScreenModel::roomSummaryChanged,
                     [note](const std::string& room) { note("summary " + room); });
    QObject::connect(&adapter, &ShellScreenModel::linesInserted,
                     [note](const std::string& room, model::SeqRange) { note("lines " + room); });
    QObject::connect(&adapter, &ShellScreenModel::roomsCameOrWent, [note](const std::vector<std::string>& rooms) {
      for (const std::string& room : rooms) note("came or went " + room);
    });
    QObject::connect(&adapter, &ShellScreenModel::turnEnded, [note] { note("end"); });
    QObject::connect(&adapter.facts(), &SignedInFacts::peopleChanged, [note](const std::set<std::string>& users) {
      for (const std::string& user : users) note("person " + user);
    });
    QObject::connect(&adapter.facts(), &SignedInFacts::presenceChanged, [note](const std::set<std::string>& users) {
      for (const std::string& user : users) note("presence " + user);
    });
  }

  desktop::testing::ShellModelOf shell{model};
  std::vector<std::string> heard;
};

// The people and presence of a turn come before its end, once, whatever else the turn changed; a
// room that comes and one that goes are both said; a turn that changed nothing says nothing.
TEST_F(AppModelShellTest, ATurnSaysItsRoomsThenItsPeopleThenEndsOnce) {
  model::testing::seed(*model).directory().rooms.set({listedRoom("r1")});
  main.drain();
  record();

  model::testing::seed(*model).directory().people.edit([](auto& people) {
    people["bo"] = model::Person{"bo", "Bo Berg"};
  });
  model->handleFrame(R"({"type":"presence","user":"bo","online":true,"status":"busy"})");
  model::testing::seed(*model).directory().rooms.set({listedRoom("r2")});
  main.drain();
  ASSERT_FALSE(heard.empty());
  EXPECT_EQ(heard.back(), "end");
  EXPECT_EQ(std::count(heard.begin(), heard.end(), "end"), 1);
  for (const char* said : {"person bo", "presence bo", "came or went r1", "came or went r2"}) {
    EXPECT_NE(std::find(heard.begin(), heard.end(), said), heard.end()) << said;
  }

  heard.clear();
  main.drain();
  EXPECT_EQ(heard, std::vector<std::string>{});
}

TEST_F(AppModelShellTest, TheLockIsReadAndSaidThroughTheAdapter) {
  int said = 0;
  QObject::connect(&shell(), &ShellScreenModel::lockedChanged, [&said] { ++said; });
  EXPECT_FALSE(shell().locked());
  lock->setLocked(true);
  EXPECT_TRUE(shell().locked());
  EXPECT_EQ(said, 1);
  EXPECT_EQ(shell().phase(), model::AppPhase::ready);
}

// A row reads the user, the room's title and its flag through the adapter and its facts.
TEST_F(AppModelShellTest, ARowsSourcesComeFromTheAdapter) {
  model::testing::ModelSeed parts = model::testing::seed(*model);
  parts.directory().rooms.set({listedRoom("r1")});
  parts.account().flags.set({model::FollowUpFlag{"r1", "m1", "2024-01-01T00:00:00Z"}});
  main.drain();
  const model::RoomSummary* room = shell().findRoom("r1");
  ASSERT_NE(room, nullptr);
  const RoomRowSources sources = roomRowSources(shell(), *room);
  EXPECT_EQ(sources.myUserId, model->ownUserId());
  EXPECT_FALSE(sources.myUserId.empty());
  EXPECT_EQ(sources.roomTitle, model->titles().roomTitle(*room));
  EXPECT_TRUE(sources.flagged) << "a flag on one of its messages flags the room";
  EXPECT_EQ(shell().findRoom("r9"), nullptr);
}

}  // namespace
}  // namespace corvane::app::desktop
