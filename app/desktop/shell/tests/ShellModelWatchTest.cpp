// The badge, the unread count behind it and the lock window kept in step with a model over gated
// fakes.
#include <gtest/gtest.h>

#include <functional>

#include <QLabel>

#include "app/desktop/shell/ShellModelWatch.h"
#include "app/desktop/shell/UnreadRoomWatch.h"
#include "app/desktop/shell/tests/ShellModelOf.h"
#include "app/model/testing/ModelSeed.h"
#include "app/model/tests/ModelFixture.h"

namespace corvane::app::desktop {
namespace {

// The record sequence stays unset, so lastSeq against readSeq alone decides: (3, 3) is a read
// room, (4, 3) an unread one. The state "active" keeps the room among those that are counted.
model::RoomSummary watchedRoom(const std::string& id, std::uint64_t lastSeq, std::uint64_t readSeq) {
  model::RoomSummary room;
  room.roomId = id;
  room.type = model::RoomType::group;
  room.state = "active";
  room.lastSeq = lastSeq;
  room.readSeq = readSeq;
  return room;
}

class ShellModelWatchTest : public model::testing::ModelFixture {
 protected:
  // The watch's callback writes to badges, which is declared after watch and so would be destroyed
  // before it. Resetting the watch here ends it while badges and the lock window controller still
  // exist.
  ~ShellModelWatchTest() override { watch.reset(); }
  void startWatching() {
    // Call this only once a model exists, since shell() dereferences it. Rooms seeded earlier are
    // the watch's starting state.
    watch = std::make_unique<ShellModelWatch>(shell(), windows, [this](int count) { badges.push_back(count); });
  }

  // Holds a reference to the fixture's model pointer, so it can be built while that pointer is
  // still null.
  desktop::testing::ShellModelOf shell{model};
  LockWindowController windows{[] { return std::make_unique<QLabel>(QStringLiteral("Locked")); }};
  std::unique_ptr<ShellModelWatch> watch;
  std::vector<int> badges;
};

TEST_F(ShellModelWatchTest, TheBadgeFollowsUnreadRoomsOnlyOnChange) {
  openReady();
  model::testing::seed(*model).directory().rooms.set({watchedRoom("r1", 3, 3)});
  startWatching();
  EXPECT_TRUE(badges.empty()) << "nothing unread at launch: no badge call";
  // r1 (4 over 3) and r2 (2 over 0) make 2. The next turn moves r1 to 5 over 3, which is still 2
  // and adds no badge call, and the last reads both, giving 0.
  model::testing::seed(*model).directory().rooms.set({watchedRoom("r1", 4, 3), watchedRoom("r2", 2, 0)});
  main.drain();
  model::testing::seed(*model).directory().rooms.set({watchedRoom("r1", 5, 3), watchedRoom("r2", 2, 0)});
  main.drain();
  model::testing::seed(*model).directory().rooms.set({watchedRoom("r1", 5, 5), watchedRoom("r2", 2, 2)});
  main.drain();
  EXPECT_EQ(badges, (std::vector<int>{2, 0}));
}

// Each step changes the model in one turn; the watch tells the count only after a turn that named
// a room, and counts by the rooms named.
TEST_F(ShellModelWatchTest, TheUnreadCountFollowsTheRoomsTheChangesName) {
  openReady();
  model::testing::seed(*model).directory().rooms.set({watchedRoom("r1", 3, 3), watchedRoom("r2", 2, 0), watchedRoom("r3", 5, 5)});
  main.drain();
  std::vector<std::size_t> told;
  // Made after the seeding turn has drained, so told starts empty. Only r2 (2 over 0) is unread at
  // first.
  UnreadRoomWatch unread(shell(), [&told](std::size_t count) { told.push_back(count); });
  ASSERT_EQ(unread.count(), 1u);
  const auto edit = [this](const std::string& room, std::uint64_t lastSeq, std::uint64_t readSeq) {
    model::testing::seed(*model).directory().editRoom(room, [&](model::RoomSummary& summary) {
      summary.lastSeq = lastSeq;
      summary.readSeq = readSeq;
    });
  };
  struct Step {
    const char* name;
    std::function<void()> change;
    // Empty means no call at all. Unlike the badge, this watch repeats an unchanged count, hence
    // {2} twice in a row.
    std::vector<std::size_t> told;  // what the watch said after the turn
  };
  const std::vector<Step> steps{
      {"the people changed: no room named",
       [this] {
         model::testing::seed(*model).directory().people.set({{"bo", model::Person{"bo"}}});
       },
       {}},
      {"a read room got a message", [&] { edit("r1", 4, 3); }, {2}},
      {"an unread room stayed unread", [&] { edit("r2", 3, 0); }, {2}},
      {"a room was read", [&] { edit("r1", 4, 4); }, {1}},
      {"an unread room arrived",
       [this] { model::testing::seed(*model).directory().rooms.edit([](auto& rooms) { rooms.push_back(watchedRoom("r4", 2, 1)); }); },
       {2}},
      {"an unread room was deleted",
       [this] { model::testing::seed(*model).directory().editRoom("r4", [](auto& room) { room.state = "deleted"; }); },
       {1}},
      {"an unread room left the list",
       [this] {
         // r2 is the last unread room by now, as r1 was read and r4 deleted, so taking it out
         // leaves 0.
         model::testing::seed(*model).directory().rooms.edit(
             [](auto& rooms) { std::erase_if(rooms, [](const auto& room) { return room.roomId == "r2"; }); });
       },
       {0}},
      {"three rooms in one turn: told once",
       [&] {
         // r1 is edited twice but counts once: r1 (7 over 4) and r3 (7 over 5) take the count from
         // 0 to 2.
         edit("r1", 6, 4);
         edit("r3", 7, 5);
         edit("r1", 7, 4);
       },
       {2}},
  };
  // The steps build on each other's model, so their order matters: r4 must arrive before it can be
  // deleted.
  for (const Step& step : steps) {
    told.clear();
    step.change();
    EXPECT_TRUE(told.empty()) << step.name << ": told before the turn ended";
    main.drain();
    EXPECT_EQ(told, step.told) << step.name;
  }
}

TEST_F(ShellModelWatchTest, TheLockWindowWaitsForReadyAndFollowsTheLock) {
  // The lock, the sign-in and the closed gate are set before the model is made, so start() stops
  // in the opening phase until the test resolves the waiting session.
  lock->isLocked = true;
  signedInAtStart = true;
  opening.closed = true;
  makeModel();
  startWatching();
  EXPECT_EQ(windows.lockWindow(), nullptr) << "starting";
  begin(model->start());
  ASSERT_EQ(model->phase(), model::AppModel::Phase::opening);
  EXPECT_EQ(windows.lockWindow(), nullptr) << "opening";
  ASSERT_EQ(opening.waiting.size(), 1u);
  cores.push_back(std::make_shared<model::testing::FakeChatSession>(log));
  // Resolving the held opening lets the model reach ready once main drains. The lock has been on
  // all along, so the window appears without a new lock event.
  opening.waiting.front().resolve(std::shared_ptr<bridge::ChatSessionProtocol>(cores.back()));
  opening.waiting.clear();
  main.drain();
  ASSERT_EQ(model->phase(), model::AppModel::Phase::ready);
  EXPECT_NE(windows.lockWindow(), nullptr) << "ready while locked shows it at once";
  // From ready on, a lock change takes effect inside setLocked: no drain stands between it and the
  // check.
  lock->setLocked(false);
  EXPECT_EQ(windows.lockWindow(), nullptr);
  lock->setLocked(true);
  EXPECT_NE(windows.lockWindow(), nullptr);
}

}  // namespace
}  // namespace corvane::app::desktop
