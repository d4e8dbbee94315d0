// The follow-up flags feature over the session parts alone, without a model: the flag shown at once
// with the clock's time, the service's list replacing it, the list put back after a failure, and
// the room list's read mark.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/bridge/tests/ChatSessionStub.h"
#include "app/model/features/FollowUps.h"
#include "app/model/tests/FeatureStand.h"
#include "app/model/tests/StandAloneService.h"

namespace corvane::app::model::testing {
namespace {

// Notes each read mark it is told.
class MarkingCore final : public bridge::testing::ChatSessionStub {
 public:
  // Noted as the room, a space and the number, such as "r1 12", so one comparison covers both
  // arguments.
  void markRead(const std::string& room, std::uint64_t seq) override {
    marks.push_back(room + " " + std::to_string(seq));
  }
  std::vector<std::string> marks;
};

// The feature takes the scripted service's clock, which makes the time of a new flag a fixed value
// the tests can compare.
struct FollowUpsBench : FeatureStand {
  FollowUps followUps{parts.access(), account, directory, service.clock};
};

TEST(FollowUps, ANewFlagShowsFirstAtOnceWithTheClocksTimeAndTheServicesListReplacesIt) {
  FollowUpsBench bench;
  // An older flag is there from the start, to show that the new one goes in front of it and that
  // the service's list later removes it.
  bench.account.flags.set({FollowUpFlag{"r2", std::nullopt, "2023-01-01T00:00:00Z"}});
  // Holding the answer opens the gap between the change shown at once and the service's word on
  // it, so the list can be read in between.
  bench.service.http->held = true;
  bench.service.http->routes.insert_or_assign(
      "PUT /me/flags",
      ScriptedHttp::answer(200, R"({"flags":[{"room":"r1","msgId":"m1","at":"2024-05-05T05:05:05Z"}]})"));
  const auto answer = started(bench.main, bench.followUps.set("r1", "m1", true));
  // 1 700 000 000 s after the epoch, in whole seconds.
  EXPECT_EQ(bench.account.flags.get(), (std::vector<FollowUpFlag>{{"r1", "m1", "2023-11-14T22:13:20Z"},
                                                                  {"r2", std::nullopt, "2023-01-01T00:00:00Z"}}));
  EXPECT_TRUE(bench.followUps.isFlagged("r1", "m1"));
  ASSERT_EQ(bench.service.http->requests, std::vector<std::string>{"PUT /me/flags"});
  // Compared as text, so the order of the keys counts as well as their values.
  EXPECT_EQ(bench.service.http->bodies.front(), R"({"msgId":"m1","room":"r1"})");

  bench.service.http->releaseAll();
  bench.main.drain();
  ASSERT_TRUE(answer->has_value());
  EXPECT_TRUE(answer->value());
  // The service's list is taken whole and not merged: r2 is gone because the answer doesn't name
  // it, and m1 now has the service's time in place of the clock's.
  EXPECT_EQ(bench.account.flags.get(), (std::vector<FollowUpFlag>{{"r1", "m1", "2024-05-05T05:05:05Z"}}));
}

TEST(FollowUps, AFailurePutsTheListBackUnlessAnotherChangeCameMeanwhile) {
  struct Case {
    const char* what;
    int status;
    const char* body;
    Failure::Kind kind;
    bool changedMeanwhile;
  };
  const std::vector<FollowUpFlag> start{{"r9", std::nullopt, "2023-01-01T00:00:00Z"}};
  // The second case is a 200 whose body breaks off after one bracket: the list goes back for an
  // unreadable answer just as for a refusal. The third changes the list while the request is under
  // way.
  for (const Case& item : {Case{"refused", 500, "", Failure::Kind::refused, false},
                           Case{"an answer that does not read", 200, "[", Failure::Kind::decoding, false},
                           Case{"refused after another change", 500, "", Failure::Kind::refused, true}}) {
    SCOPED_TRACE(item.what);
    FollowUpsBench bench;
    bench.account.flags.set(start);
    bench.service.http->held = true;
    // Taking a flag away has a route of its own, apart from the PUT that sets one.
    bench.service.http->routes.insert_or_assign("POST /me/flags/clear", ScriptedHttp::answer(item.status, item.body));
    const auto answer = started(bench.main, bench.followUps.set("r9", std::nullopt, false));
    // The flag is gone from the list before the service has answered.
    EXPECT_TRUE(bench.account.flags.get().empty());
    const std::vector<FollowUpFlag> other{{"r5", std::nullopt, "2023-02-02T00:00:00Z"}};
    // Takes the place of a change from elsewhere, made after the flag was cleared and before the
    // failure arrives.
    if (item.changedMeanwhile) bench.account.flags.set(other);
    bench.service.http->releaseAll();
    bench.main.drain();
    ASSERT_TRUE(answer->has_value());
    ASSERT_FALSE(answer->value());
    EXPECT_EQ(answer->value().error().kind, item.kind);
    // Putting the old list back is right only while nothing else has changed it. In the third case
    // r5 stays; restoring r9 would wipe out the newer change.
    EXPECT_EQ(bench.account.flags.get(), item.changedMeanwhile ? other : start);
    EXPECT_FALSE(bench.parts.banner());
  }
}

TEST(FollowUps, AnAnswerAfterTheSessionEndedChangesNothing) {
  FollowUpsBench bench;
  bench.service.http->held = true;
  bench.service.http->routes.insert_or_assign("PUT /me/flags", ScriptedHttp::answer(200, R"({"flags":[]})"));
  const auto answer = started(bench.main, bench.followUps.set("r1", std::nullopt, true));
  // Taken after the call, so it already holds the flag for r1 shown at once. The answer's empty
  // list would wipe it if it were still applied.
  const std::vector<FollowUpFlag> shown = bench.account.flags.get();
  bench.parts.begin();
  bench.service.http->releaseAll();
  bench.main.drain();
  ASSERT_TRUE(answer->has_value());
  ASSERT_FALSE(answer->value());
  EXPECT_EQ(answer->value().error().kind, Failure::Kind::cancelled);
  // Neither the late answer nor a rollback touches the list once the session is over.
  EXPECT_EQ(bench.account.flags.get(), shown);
}

TEST(FollowUps, ReadingARoomMarksItsLastMessageOnlyWithASessionAndForAListedRoom) {
  FollowUpsBench bench;
  RoomSummary room;
  room.roomId = "r1";
  room.lastSeq = 12;
  room.readSeq = 3;
  bench.directory.rooms.set({room});
  // Without a session there is nobody to tell, so the mark shown stays at 3 and does not run ahead
  // of the service.
  bench.followUps.markRoomRead("r1");
  EXPECT_EQ(bench.directory.rooms.get().front().readSeq, std::optional<std::uint64_t>(3));

  auto core = std::make_shared<MarkingCore>();
  bench.parts.session = core;
  // A room that isn't listed has no last message to mark, so the core hears nothing.
  bench.followUps.markRoomRead("unknown");
  EXPECT_TRUE(core->marks.empty());
  bench.followUps.markRoomRead("r1");
  EXPECT_EQ(core->marks, std::vector<std::string>{"r1 12"});
  // The listed room moves with the call: its read mark goes from 3 to 12, the room's `lastSeq`.
  EXPECT_EQ(bench.directory.rooms.get().front().readSeq, std::optional<std::uint64_t>(12));
}

}  // namespace
}  // namespace corvane::app::model::testing
