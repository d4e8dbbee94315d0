// Catching a room up: when the room's keys are worked on (envelopes opened and filled) and when
// only the log is read.
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "chat/tests/history_fixture.h"
#include "keys/membership_key.h"

namespace corvane::chat {
namespace {
using testing::kMinute;

using testing::HistoryWorld;

// The total runs over the world's whole session, so one catch-up's share is the difference between
// two readings.
std::size_t envelope_reads(HistoryWorld& world) { return world.count("GET /rooms/room-1/envelopes"); }

// Envelopes are asked for only by a person who holds a membership key.
void keep_membership(HistoryWorld& world) {
  // An ASSERT only returns from the function it stands in, which must return void; after a failure
  // here the calling test still goes on.
  ASSERT_TRUE(world.client->account().keep_membership(keys::new_membership_key(1, false).value()).has_value());
}

TEST(CatchUp, KeysAreWorkedOnFromZeroOrOnceTheLastWorkIsTenMinutesOld) {
  const struct {
    const char* name;
    std::uint64_t after;
    // Added to kNow rather than to the clock's current reading; a negative value puts the clock
    // back.
    std::int64_t later_ms;  // between the two catch-ups
    bool second_works_keys;
  } cases[] = {
      {"from 0, whatever came before", 0, kMinute, true},
      {"4 minutes later, same epoch", 5, 4 * kMinute, false},
      {"11 minutes later", 5, 11 * kMinute, true},
      {"a clock that went back counts as recent", 5, -kMinute, false},
  };
  for (const auto& row : cases) {
    // A new world for each row makes its first catch-up the first of a session, with no key work
    // remembered from the row before.
    HistoryWorld world;
    world.build();
    keep_membership(world);
    world.page(row.after, HistoryWorld::page_body({}));

    auto first = world.run(world.client->catch_up_room(world.room, row.after));
    ASSERT_TRUE(first) << row.name << ": " << first.error();
    const std::size_t after_first = envelope_reads(world);
    EXPECT_EQ(after_first, 1u) << row.name << ": the first catch-up of the session works on the keys";

    // At 4 minutes the last work is younger than ten minutes and is not repeated; at 11 it is.
    // With the clock a minute back its age comes out negative, which also counts as recent.
    world.transport->fake().set_now_ms(testing::kNow + row.later_ms);
    auto second = world.run(world.client->catch_up_room(world.room, row.after));
    ASSERT_TRUE(second) << row.name << ": " << second.error();
    EXPECT_EQ(envelope_reads(world) - after_first, row.second_works_keys ? 1u : 0u) << row.name;
  }
}

TEST(CatchUp, AFailedLogReadingFailsTheCatchUpAndSkipsTheKeyWorkAfterIt) {
  HistoryWorld world;
  world.build();
  world.page(5, "{}", 403);
  auto caught = world.run(world.client->catch_up_room(world.room, 5));
  ASSERT_FALSE(caught);
  EXPECT_EQ(caught.error().message(), "history unavailable (403)");
  // The request for missing envelopes belongs to the key work that follows the log reading, so the
  // 403 must end the catch-up before it is sent.
  EXPECT_EQ(world.count("GET /rooms/room-1/envelopes/missing"), 0u);
}

TEST(CatchUp, ReturnsTheMessagesOfTheReadingInLogOrder) {
  HistoryWorld world;
  world.build();
  const std::string hello = R"({"kind":"message","text":"hi"})";
  // The unreadable record in the middle must keep its place with an empty payload; dropping it
  // would give two messages instead of three.
  world.page(0, HistoryWorld::page_body({world.message(1, hello), world.unreadable(2), world.message(3, hello)}));
  auto caught = world.run(world.client->catch_up_room(world.room, 0));
  ASSERT_TRUE(caught) << caught.error();
  ASSERT_EQ(caught->size(), 3u);
  EXPECT_EQ((*caught)[0].seq, 1u);
  EXPECT_TRUE((*caught)[0].payload.has_value());
  EXPECT_FALSE((*caught)[1].payload.has_value());
  EXPECT_EQ((*caught)[2].seq, 3u);
}

}  // namespace
}  // namespace corvane::chat
