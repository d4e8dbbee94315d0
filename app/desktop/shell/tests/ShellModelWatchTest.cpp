// The badge and the lock window kept in step with a model over gated fakes.
#include <gtest/gtest.h>

#include <QLabel>

#include "app/desktop/shell/ShellModelWatch.h"
#include "app/model/testing/ModelSeed.h"
#include "app/model/tests/ModelFixture.h"

namespace corvane::app::desktop {
namespace {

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
  ~ShellModelWatchTest() override { watch.reset(); }
  void startWatching() {
    watch = std::make_unique<ShellModelWatch>(*model, windows, [this](int count) { badges.push_back(count); });
  }

  LockWindowController windows{[] { return std::make_unique<QLabel>(QStringLiteral("Locked")); }};
  std::unique_ptr<ShellModelWatch> watch;
  std::vector<int> badges;
};

TEST_F(ShellModelWatchTest, TheBadgeFollowsUnreadRoomsOnlyOnChange) {
  openReady();
  model::testing::seed(*model).directory().rooms.set({watchedRoom("r1", 3, 3)});
  startWatching();
  EXPECT_TRUE(badges.empty()) << "nothing unread at launch: no badge call";
  model::testing::seed(*model).directory().rooms.set({watchedRoom("r1", 4, 3), watchedRoom("r2", 2, 0)});
  model::testing::seed(*model).directory().rooms.set({watchedRoom("r1", 5, 3), watchedRoom("r2", 2, 0)});
  model::testing::seed(*model).directory().rooms.set({watchedRoom("r1", 5, 5), watchedRoom("r2", 2, 2)});
  EXPECT_EQ(badges, (std::vector<int>{2, 0}));
}

TEST_F(ShellModelWatchTest, TheLockWindowWaitsForReadyAndFollowsTheLock) {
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
  opening.waiting.front().resolve(std::shared_ptr<bridge::ChatSessionProtocol>(cores.back()));
  opening.waiting.clear();
  main.drain();
  ASSERT_EQ(model->phase(), model::AppModel::Phase::ready);
  EXPECT_NE(windows.lockWindow(), nullptr) << "ready while locked shows it at once";
  lock->setLocked(false);
  EXPECT_EQ(windows.lockWindow(), nullptr);
  lock->setLocked(true);
  EXPECT_NE(windows.lockWindow(), nullptr);
}

}  // namespace
}  // namespace corvane::app::desktop
