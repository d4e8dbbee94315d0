// Sending over the parts alone, without a model: what reaches the core and the
// outbox, the failures each operation answers with their kind, and new rooms read and opened.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/model/tests/SendingBench.h"
#include "app/model/tests/StandAloneParts.h"
#include "app/model/values/TextLimits.h"

namespace corvane::app::model::testing {
namespace {

// Drives Sending, with the room opening and membership beside it, against a core that notes its
// calls and executors that run only when drained. A sent message is queued in the core, shown as a
// pending line and flushed later on the pool; a new room is created in the core, read in by a
// refresh of the list and then opened. Each test checks the answer together with the calls noted,
// so it also shows what was not asked. Most tests need parts.open() first, as there is no session
// before it.
Payload textMessage(const std::string& text) {
  Payload made;
  made.kind = MessageKind::message;
  made.text = text;
  return made;
}

TEST(Sending, AMessageShowsAsAPendingLineAndTheOutboxIsFlushedOnThePool) {
  SendingBench bench;
  bench.parts.open();
  auto answer = std::make_shared<std::optional<Done>>();
  // Takes the task and the target as parameters, which live in the coroutine's frame; captures
  // would live in the lambda object instead.
  auto keeping = [](async::Task<Done> task, std::shared_ptr<std::optional<Done>> into) -> async::Task<void> {
    into->emplace(co_await std::move(task));
  };
  // Spawned by hand because started() drains the pool as well, and the state between queueing and
  // flushing could not be seen.
  async::spawnDetached(bench.parts.main, keeping(bench.sending.send("r1", textMessage("hello")), answer));
  bench.parts.main.drain();
  ASSERT_TRUE(answer->has_value() && answer->value());
  // The line is there before the flush, which waits for the pool.
  EXPECT_EQ(bench.parts.core->calls, std::vector<std::string>{"queue r1"});
  ASSERT_EQ(bench.parts.outbox.outbox.get().at("r1").size(), 1u);
  const Line& pending = bench.parts.outbox.outbox.get().at("r1")[0];
  EXPECT_TRUE(pending.pending);
  // The core numbers queued messages from 1, so the first gets "q1"; the line takes its id from
  // the core's answer and its user from the session.
  EXPECT_EQ(pending.msgId, "q1");
  EXPECT_EQ(pending.user, "alice");
  bench.parts.drain();
  EXPECT_EQ(bench.parts.core->calls, (std::vector<std::string>{"queue r1", "flush"}));
  EXPECT_FALSE(bench.parts.session.banner());
}

// The core throws from queue directly and from createRoom inside its coroutine; both have to
// arrive as a failure of the same kind with the core's own text.
TEST(Sending, ARefusalKeepsItsKindForTheCallerAndChangesNothing) {
  SendingBench bench;
  bench.parts.open();
  bench.parts.core->refusal = bridge::NativeError::refused("No more messages here.");
  const auto sent = started(bench.parts, bench.sending.send("r1", textMessage("hello")));
  ASSERT_TRUE(sent->has_value() && !sent->value());
  EXPECT_EQ(sent->value().error().kind, Failure::Kind::refused);
  EXPECT_EQ(sent->value().error().message, "No more messages here.");
  const auto made =
      started(bench.parts, bench.sending.createRoom(RoomType::group, {"bob"}, std::nullopt, std::nullopt));
  ASSERT_TRUE(made->has_value() && !made->value());
  EXPECT_EQ(made->value().error().kind, Failure::Kind::refused);
  // The core notes a call before it refuses it, so both appear here; no "flush" follows, as
  // nothing was queued.
  EXPECT_EQ(bench.parts.core->calls, (std::vector<std::string>{"queue r1", "createRoom group"}));
  EXPECT_TRUE(bench.parts.outbox.outbox.get().empty());
  EXPECT_EQ(bench.refreshes, 0);
  EXPECT_FALSE(bench.parts.session.notices.busy.get());
  EXPECT_FALSE(bench.parts.session.banner()) << "the caller shows it";
}

TEST(Sending, WithoutASessionEachOperationIsACancellationAndAsksNothing) {
  SendingBench bench;
  // Kept as functions, so an operation starts only in its own round of the loop, under its own
  // trace.
  const std::vector<std::pair<std::string, std::function<async::Task<Done>()>>> operations{
      {"send", [&] { return bench.sending.send("r1", textMessage("hello")); }},
      {"photos", [&] { return bench.sending.sendPhotos("r1", {{'a'}}, std::nullopt, std::nullopt); }},
      {"react", [&] { return bench.sending.react("r1", Line{}, "👍"); }},
      {"open", [&] { return bench.opening.open("r1"); }},
      {"older", [&] { return bench.opening.loadOlder("r1"); }},
      {"members", [&] { return bench.membership.load("r1"); }},
  };
  for (const auto& [name, operation] : operations) {
    SCOPED_TRACE(name);
    const auto answer = started(bench.parts, operation());
    ASSERT_TRUE(answer->has_value() && !answer->value());
    EXPECT_EQ(answer->value().error().kind, Failure::Kind::cancelled);
  }
  // Stands apart from the table because its answer carries a room id and not just Done.
  const auto made = started(bench.parts, bench.sending.createRoom(RoomType::dm, {"bob"}, std::nullopt, std::nullopt));
  ASSERT_TRUE(made->has_value() && !made->value());
  EXPECT_EQ(made->value().error().kind, Failure::Kind::cancelled);
  EXPECT_EQ(bench.sending.typing("r1").error().kind, Failure::Kind::cancelled);
  bench.sending.markRead("r1");
  bench.sending.retryQueued();
  EXPECT_TRUE(bench.parts.core->calls.empty());
  EXPECT_FALSE(bench.parts.session.notices.busy.get());
}

TEST(Sending, ANewRoomIsReadIntoTheListAndOpenedAndANameTooLongAsksNothing) {
  SendingBench bench;
  bench.parts.open();
  const auto made = started(bench.parts, bench.sending.createRoom(RoomType::group, {"bob"}, std::string("Ops"),
                                                                  std::string("full")));
  ASSERT_TRUE(made->has_value() && made->value());
  // The id comes from the core's answer, not from the name given.
  EXPECT_EQ(*made->value(), "new-room");
  EXPECT_EQ(bench.refreshes, 1);
  // Not loaded yet: the opening hands it to the loader.
  ASSERT_TRUE(bench.parts.histories.loads.get().contains("new-room"));
  EXPECT_EQ(bench.opening.begun(), 1u);
  EXPECT_FALSE(bench.parts.session.notices.busy.get());

  // Cleared so that the empty list below speaks for the second attempt alone; refreshes is not
  // reset and so has to stay at 1.
  bench.parts.core->calls.clear();
  // One over the limit is the shortest name refused. The failure is local, decided on the device
  // before the core is called.
  const std::string tooLong(static_cast<std::size_t>(kRoomNameLimit) + 1, 'n');
  const auto refused =
      started(bench.parts, bench.sending.createRoom(RoomType::group, {"bob"}, tooLong, std::nullopt));
  ASSERT_TRUE(refused->has_value() && !refused->value());
  EXPECT_EQ(refused->value().error().kind, Failure::Kind::local);
  EXPECT_EQ(refused->value().error().message, kRoomNameTooLong);
  EXPECT_TRUE(bench.parts.core->calls.empty());
  EXPECT_EQ(bench.refreshes, 1);
}

}  // namespace
}  // namespace corvane::app::model::testing
