// Notifications of others' new messages from the model's histories: only new messages after a
// room's first sight, never one's own, and as the notification rules and the window allow.
#include <gtest/gtest.h>

#include <vector>

#include "app/desktop/shell/MessageNotificationWatch.h"
#include "app/desktop/shell/tests/ShellModelOf.h"
#include "app/model/testing/ModelSeed.h"
#include "app/model/tests/ModelFixture.h"

namespace corvane::app::desktop {
namespace {

// Merges messages into a model's room histories and checks which desktop notifications
// MessageNotificationWatch posts. The fixture opens a ready session, lists one room and gives the
// watch hooks that collect into posted, report windowActive and return a fixed time. A test calls
// arrive and then compares posted; since the first message seen in a room posts nothing, tests
// begin with one that stands for history. The last test leaves the watch out and calls
// newestIncomingLine on a bare RoomLog.
class MessageNotificationWatchTest : public model::testing::ModelFixture {
 protected:
  void SetUp() override {
    openReady();
    listRoom();
    // Built once the session is ready and r1 is listed. The hooks read the fixture's fields when
    // called, so a test can flip windowActive between two arrivals. The clock hook gives the same
    // instant each time, 50 years of 365 days after the model's zero.
    watch = std::make_unique<MessageNotificationWatch>(
        shell(), MessageNotificationWatch::Hooks{[this](const DesktopNotification& each) { posted.push_back(each); },
                                                 [this] { return windowActive; },
                                                 [] { return model::Instant{} + std::chrono::hours(24 * 365 * 50); }});
  }
  // The watch goes first, then the loader's work is settled, both while the base fixture still
  // stands, as its own destructor runs after this one.
  ~MessageNotificationWatchTest() override {
    watch.reset();
    settleLoaderWork();
  }

  // The room list holds r1 alone.
  void listRoom() {
    model::RoomSummary room;
    room.roomId = "r1";
    room.type = model::RoomType::group;
    room.state = "active";
    // Replaces the whole list; tests that need a second room add it with edit, which keeps r1.
    model::testing::seed(*model).directory().rooms.set({room});
  }

  // Merges a message into the room's log, as the model does with one that arrives, and ends the turn.
  void arrive(std::uint64_t seq, const std::string& user, const std::string& text, const std::string& room = "r1") {
    model::Payload payload;
    payload.kind = model::MessageKind::message;
    payload.text = text;
    // The id joins room and seq, as in "r1-m2", so the same seq in two rooms still gives two
    // different messages.
    const bridge::ChatMessage message{room,    seq, 1, "dev-" + user, user, room + "-m" + std::to_string(seq),
                                      "2024-01-01T00:00:00.000Z", payload.json()};
    model::testing::seed(*model).histories().merge(room, std::span<const bridge::ChatMessage>(&message, 1),
                                                   model::Instant{});
    // Runs what the merge queued before returning, so a test can read posted straight after
    // arrive.
    main.drain();
  }

  bool windowActive = false;
  std::vector<DesktopNotification> posted;
  desktop::testing::ShellModelOf shell{model};
  // Held by pointer so that SetUp can create it late and the destructor can drop it early.
  std::unique_ptr<MessageNotificationWatch> watch;
};

TEST_F(MessageNotificationWatchTest, TellsOfOthersNewMessagesOnlyAfterTheRoomsFirstSight) {
  arrive(1, "bob", "history");
  EXPECT_TRUE(posted.empty());

  arrive(2, "bob", "hello\nsecond line");
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].summary.toStdString(), model->titles().roomTitle(model->rooms().front()));
  // Only the first line of the text is shown, with an ellipsis for the rest: "hello\nsecond line"
  // becomes "hello…" after the sender's name.
  EXPECT_EQ(posted[0].body.toStdString(), model->titles().personName("bob") + ": hello\u2026");
  EXPECT_EQ(posted[0].userInfo.value("chat").toMap().value("room").toString(), QStringLiteral("r1"));

  // alice is the signed-in user here, so the count stays at one.
  arrive(3, "alice", "my own");
  EXPECT_EQ(posted.size(), 1u);
}

TEST_F(MessageNotificationWatchTest, ANewSessionSeesEveryRoomForTheFirstTimeAgain) {
  struct Case {
    const char* name;
    bool resetFirst;
  };
  const Case cases[] = {{"after a reset", true}, {"opened again without one", false}};
  // Runs on across both cases, 1 to 3 and then 4 to 6, so no message repeats a seq that a history
  // may already hold.
  std::uint64_t seq = 0;
  for (const Case& c : cases) {
    arrive(++seq, "bob", "seen in the session before");
    if (c.resetFirst) model->resetSession();
    ASSERT_TRUE(run(model->openSignedInSession())) << c.name;
    listRoom();
    // In the second case the message sent before reopening, seq 4, is news in a room already seen
    // and posts a notification; it must not count against the new session.
    posted.clear();

    arrive(++seq, "bob", "the room's first sight in this session");
    EXPECT_TRUE(posted.empty()) << c.name;
    arrive(++seq, "bob", "news");
    EXPECT_EQ(posted.size(), 1u) << c.name;
  }
}

TEST_F(MessageNotificationWatchTest, NothingWhileActiveOrOffAndNoPreviewWhenPreviewsAreOff) {
  arrive(1, "bob", "history");
  windowActive = true;
  arrive(2, "bob", "seen in the window");
  EXPECT_TRUE(posted.empty());

  windowActive = false;
  // A copy: each change below takes effect only when the whole set of preferences is put back with
  // set.
  model::UserPrefs prefs = model->prefs();
  prefs.notify.level = "off";
  model::testing::seed(*model).account().prefs.set(prefs);
  arrive(3, "bob", "muted");
  EXPECT_TRUE(posted.empty());

  prefs.notify.level = "mentions";
  model::testing::seed(*model).account().prefs.set(prefs);
  arrive(4, "bob", "not about you");
  EXPECT_TRUE(posted.empty());

  prefs.notify.level = "all";
  prefs.notify.preview = false;
  model::testing::seed(*model).account().prefs.set(prefs);
  arrive(5, "bob", "secret");
  // Counts over the whole test: the messages held back at seq 2, 3 and 4 are not made up for once
  // notifications are allowed again.
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].body, QStringLiteral("New message"));
}

TEST_F(MessageNotificationWatchTest, WhileLockedNeitherRoomNorSenderNorTextReachesTheDesktop) {
  model::RoomSummary direct;
  direct.roomId = "d1";
  direct.type = model::RoomType::dm;
  direct.state = "active";
  model::testing::seed(*model).directory().rooms.edit([&direct](auto& rooms) { rooms.push_back(direct); });
  // Both rooms get their first sight before the lock, or the messages below would be taken for
  // history and post nothing.
  arrive(1, "bob", "history");
  arrive(1, "bob", "history", "d1");
  lock->setLocked(true);
  // Previews on, as by default: the lock still hides the room, the sender and the text.
  ASSERT_TRUE(model->prefs().notify.preview);
  arrive(2, "bob", "the merger is off");
  arrive(2, "bob", "call me", "d1");
  ASSERT_EQ(posted.size(), 2u);
  for (const DesktopNotification& each : posted) {
    EXPECT_EQ(each.summary, QStringLiteral("Corvane Chat"));
    EXPECT_EQ(each.body, QStringLiteral("New message"));
  }
  // With summary and body alike for both, the room in userInfo is what tells the two notifications
  // apart.
  EXPECT_EQ(posted[1].userInfo.value("chat").toMap().value("room").toString(), QStringLiteral("d1"))
      << "a click still opens the room, behind the lock";

  lock->setLocked(false);
  arrive(3, "bob", "after the unlock");
  // One more than before: the two posted while locked are not posted again with their text.
  ASSERT_EQ(posted.size(), 3u);
  EXPECT_EQ(posted[2].body.toStdString(), model->titles().personName("bob") + ": after the unlock");
}

TEST_F(MessageNotificationWatchTest, AMessageInOneRoomReadsOnlyThatRoomsNewLines) {
  model::RoomSummary other;
  other.roomId = "r2";
  other.type = model::RoomType::group;
  other.state = "active";
  model::testing::seed(*model).directory().rooms.edit([&other](auto& rooms) { rooms.push_back(other); });
  std::vector<bridge::ChatMessage> history;
  for (std::uint64_t seq = 1; seq <= 500; ++seq) {
    history.push_back({"r1", seq, 1, "dev-bob", "bob", "old" + std::to_string(seq), "2024-01-01T00:00:00.000Z",
                       std::string(R"({"kind":"message","text":"old"})")});
  }
  // Merged in one call and without a drain; the arrive below runs whatever this queued, so both
  // rooms are past their first sight before counting starts.
  model::testing::seed(*model).histories().merge("r1", history, model::Instant{});
  arrive(1, "carol", "first sight of r2", "r2");
  ASSERT_TRUE(posted.empty());

  // linesRead is a running total, so the cost of one message is the difference around it. Going
  // through r1 again would add its 500 lines and break the limit of 2.
  const std::size_t before = watch->linesRead();
  arrive(2, "carol", "news", "r2");
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].userInfo.value("chat").toMap().value("room").toString(), QStringLiteral("r2"));
  EXPECT_LE(watch->linesRead() - before, 2u) << "the new line, and the newest to find the room's highest seq";
}

TEST(NewestIncomingLineRule, PassesOverOwnPendingDeletedAndOlderLines) {
  model::RoomLog log;
  const auto add = [&log](std::uint64_t seq, const std::string& user, const std::string& kind, bool deleted) {
    model::Line line;
    line.seq = seq;
    line.msgId = "m" + std::to_string(seq);
    line.user = user;
    model::Payload payload;
    payload.kind = model::MessageKind::fromText(kind);
    payload.text = "t";
    line.payload = payload;
    line.deleted = deleted;
    log.insert(line);
  };
  add(1, "bob", "message", false);
  add(2, "bob", "message", true);
  add(3, "me", "message", false);
  add(4, "bob", "system", false);
  // From the newest down, 4 is a system line, 3 is one's own and 2 is deleted, which leaves 1.
  EXPECT_EQ(newestIncomingLine(log, 0, "me")->seq, 1u);
  // The lower bound is exclusive: seq 1 is not newer than 1, and with nothing else to offer the
  // result is empty.
  EXPECT_FALSE(newestIncomingLine(log, 1, "me"));
  add(5, "carol", "message", false);
  EXPECT_EQ(newestIncomingLine(log, 1, "me")->seq, 5u);
}

}  // namespace
}  // namespace corvane::app::desktop
