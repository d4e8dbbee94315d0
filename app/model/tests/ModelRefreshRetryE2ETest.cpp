// A start whose room-list read the service refuses once (503), against corvane-devservice: the
// list is read again with the refresh's backoff, woken early when the socket opens, and every room
// comes back with its earlier messages without a restart; meanwhile the connection line says that
// the conversations are still being read. And a start whose list is refused again and again: what
// was written to the person meanwhile comes as the socket opens.
#include <gtest/gtest.h>

#include <QObject>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/model/AppModel.h"
#include "app/model/tests/ModelServiceFixture.h"

namespace corvane::app::model::testing {
namespace {

// The model's timers, but the waits of some lengths (one, or all from `shortest` to `longest`) are
// held until the test lets them go: the retry's waits cannot end on their own while the test looks
// at what the model shows.
class HeldWaits final : public async::TimerSource {
 public:
  HeldWaits(std::shared_ptr<async::TimerSource> inner, std::chrono::milliseconds held)
      : HeldWaits(std::move(inner), held, held) {}
  HeldWaits(std::shared_ptr<async::TimerSource> inner, std::chrono::milliseconds shortest,
            std::chrono::milliseconds longest)
      : inner_(std::move(inner)), shortest_(shortest), longest_(longest) {}
  TimerId schedule(std::chrono::milliseconds delay, async::Job fire) override {
    std::lock_guard lock(mutex_);
    const TimerId id = nextId_++;
    if (delay >= shortest_ && delay <= longest_) {
      waiting_.emplace(id, std::move(fire));
    } else {
      innerIds_.emplace(id, inner_->schedule(delay, std::move(fire)));
    }
    return id;
  }
  void cancel(TimerId id) override {
    std::optional<TimerId> inner;
    {
      std::lock_guard lock(mutex_);
      waiting_.erase(id);
      if (const auto found = innerIds_.find(id); found != innerIds_.end()) {
        inner = found->second;
        innerIds_.erase(found);
      }
    }
    if (inner) inner_->cancel(*inner);
  }
  // Held waits not cancelled yet.
  std::size_t waiting() const {
    std::lock_guard lock(mutex_);
    return waiting_.size();
  }

 private:
  std::shared_ptr<async::TimerSource> inner_;
  const std::chrono::milliseconds shortest_;
  const std::chrono::milliseconds longest_;
  mutable std::mutex mutex_;
  TimerId nextId_ = 1;
  std::map<TimerId, async::Job> waiting_;
  std::map<TimerId, TimerId> innerIds_;
};

// What the connection line under the list's title says, in the model's terms.
enum class LineSays { connecting, reading, failed, encrypted };

LineSays lineOf(const AppModel& which) {
  if (!which.connected()) return LineSays::connecting;
  if (which.roomListFailure()) return LineSays::failed;
  return which.roomsUnread() ? LineSays::reading : LineSays::encrypted;
}

class ModelRefreshRetryE2E : public ModelServiceE2E {
 protected:
  std::string newRoom(RoomType kind, std::optional<std::string> name) {
    const auto made = taskValue(model->sending().createRoom(kind, {}, std::move(name), std::nullopt));
    EXPECT_TRUE(made && *made) << model->error().value_or("");
    return made && *made ? **made : std::string();
  }

  // Sent, and shown in the room's log as the service's message.
  void say(const std::string& room, const std::string& text) {
    Payload payload;
    payload.kind = MessageKind::message;
    payload.text = text;
    run(model->sending().send(room, payload));
    EXPECT_TRUE(pumpUntil([&] { return showsText(*model, room, text); }, kHangGuard)) << text;
  }

  static bool showsText(const AppModel& which, const std::string& room, const std::string& text) {
    const auto log = which.logs().find(room);
    if (log == which.logs().end()) return false;
    return std::any_of(log->second.lines().begin(), log->second.lines().end(), [&text](const Line& line) {
      return line.seq > 0 && line.payload && line.payload->text == text;
    });
  }

  static bool lists(const AppModel& which, const std::string& room) {
    return std::any_of(which.rooms().begin(), which.rooms().end(),
                       [&room](const RoomSummary& summary) { return summary.roomId == room; });
  }

  std::size_t answered(const std::string& path, int status) {
    const auto requests = http->log();
    return static_cast<std::size_t>(std::count_if(requests.begin(), requests.end(), [&](const auto& entry) {
      return entry.first.ends_with(path) && entry.second == status;
    }));
  }
};

TEST_F(ModelRefreshRetryE2E, ARoomListRefusedOnceAtStartIsReadAgainWithEveryRoomsEarlierMessages) {
  // Alice's two rooms, each with a message her device keeps; then her application closes.
  model = signedInModel(first, "alice@example.com");
  ASSERT_EQ(model->phase(), AppModel::Phase::ready);
  const std::map<std::string, std::string> written = {
      {newRoom(RoomType::group, "Plans"), "plans from alice"},
      {newRoom(RoomType::channel, "News"), "news from alice"},
  };
  ASSERT_EQ(written.size(), 2u);
  for (const auto& [room, text] : written) {
    ASSERT_FALSE(room.empty());
    say(room, text);
  }
  closeModels({&model}, {&first}, pool, main);

  // It starts again: the socket's own read of the list waits for its handshake, so the one 503
  // meets the refresh's read.
  first.sockets->hold();
  control("/control/fail-next?path=/rooms&status=503&code=UNAVAILABLE");
  const std::size_t refusedBefore = answered("/rooms", 503);
  const auto waits = std::make_shared<HeldWaits>(timers, std::chrono::seconds(1));
  AppModelServices parts = services(first);
  parts.timers = waits;
  model = std::make_unique<AppModel>(std::move(parts));
  // What the line said, in turn, while this test's body runs (the watcher ends the connection).
  std::vector<LineSays> said;
  QObject watcher;
  QObject::connect(model.get(), &AppModel::changed, &watcher, [shown = model.get(), &said](AppField field) {
    if (field != AppField::connected && field != AppField::roomsUnread && field != AppField::roomListFailure) return;
    if (said.empty() || said.back() != lineOf(*shown)) said.push_back(lineOf(*shown));
  });
  run(model->start());
  ASSERT_EQ(model->phase(), AppModel::Phase::ready) << model->error().value_or("");
  EXPECT_EQ(answered("/rooms", 503), refusedBefore + 1) << "the refresh met the failure";
  EXPECT_TRUE(model->rooms().empty());
  EXPECT_TRUE(model->roomsUnread());
  EXPECT_FALSE(model->roomListFailure());
  EXPECT_FALSE(model->error()) << *model->error();
  ASSERT_TRUE(pumpUntil([&waits] { return waits->waiting() == 1; }, kHangGuard)) << "one retry waits";

  // The socket opens while the list is still unread: the line says so, and the retry goes at once.
  first.sockets->release();
  ASSERT_TRUE(socketConnected());
  const auto everyRoomRead = [&] {
    return !model->roomsUnread() && std::all_of(written.begin(), written.end(), [&](const auto& room) {
      return lists(*model, room.first) && showsText(*model, room.first, room.second);
    });
  };
  ASSERT_TRUE(pumpUntil(everyRoomRead, kHangGuard)) << model->diagnosticsText();
  EXPECT_EQ(waits->waiting(), 0u) << "the held wait was cut short";
  EXPECT_EQ(said, (std::vector<LineSays>{LineSays::connecting, LineSays::reading, LineSays::encrypted}))
      << "the line said the list was being read while connected, then the usual words";
  EXPECT_FALSE(model->roomListFailure());
  EXPECT_FALSE(model->error()) << *model->error();
}

// Bob starts while the service refuses his room list again and again (and every retry of his is
// held): a message Alice writes before his socket opens reaches him as it opens, in a room listed
// at once, while his list is still unread.
TEST_F(ModelRefreshRetryE2E, AMessageWrittenBeforeTheSocketOpenedComesWithItWhateverTheList) {
  model = signedInModel(first, "alice@example.com");
  ASSERT_EQ(model->phase(), AppModel::Phase::ready);
  bob = signedInModel(third, "bob@example.com");
  ASSERT_EQ(bob->phase(), AppModel::Phase::ready);
  const std::string bobId = bob->session()->userId();
  const auto made = taskValue(model->sending().createRoom(RoomType::group, {bobId}, std::string("Pair"), std::nullopt));
  ASSERT_TRUE(made && *made) << model->error().value_or("");
  const std::string room = **made;
  say(room, "before");
  ASSERT_TRUE(pumpUntil([&] { return showsText(*bob, room, "before"); }, kHangGuard));
  closeModels({&bob}, {&third}, pool, main);

  third.sockets->hold();
  for (int refused = 0; refused < 6; ++refused) control("/control/fail-next?path=/rooms&status=503&code=UNAVAILABLE");
  const auto waits = std::make_shared<HeldWaits>(timers, std::chrono::seconds(1), std::chrono::seconds(30));
  AppModelServices parts = services(third);
  parts.timers = waits;
  bob = std::make_unique<AppModel>(std::move(parts));
  run(bob->start());
  ASSERT_EQ(bob->phase(), AppModel::Phase::ready) << bob->error().value_or("");
  ASSERT_TRUE(bob->roomsUnread());
  say(room, "while you started");

  third.sockets->release();
  ASSERT_TRUE(socketConnected(bob));
  EXPECT_TRUE(pumpUntil([&] { return showsText(*bob, room, "while you started"); }, std::chrono::seconds(60)))
      << bob->diagnosticsText();
  EXPECT_TRUE(bob->roomsUnread()) << "his list was read first";
  EXPECT_TRUE(lists(*bob, room)) << "the room is listed with what his model knows";
}

}  // namespace
}  // namespace corvane::app::model::testing
