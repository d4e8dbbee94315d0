// The client's room engines: one per room and one lock per room, also across a renewal that drops
// the engines.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chat/tests/chat_fixture.h"
#include "groupbase/certificate.h"

namespace corvane::chat {
namespace {

using testing::ChatFixture;
using testing::HttpAnswer;
using testing::RecordedRequest;

// Holds the room across a sleep of the transport, then stores an authenticated history mode.
async::Task<Result<void>> hold_and_save(std::shared_ptr<ChatClient> client, std::string mode) {
  auto held = co_await client->lock_room("room-1");
  if (!held) co_return std::unexpected(std::move(held.error()));
  co_await client->transport()->sleep(1'000);
  co_return held->engine().set_history_mode(std::move(mode), true);
}

// Holds a room lock across a sleep of the transport.
async::Task<void> hold_lock_for_a_while(std::shared_ptr<async::AsyncMutex> mutex,
                                        std::shared_ptr<account::Transport> transport) {
  async::AsyncMutex::Guard guard = co_await mutex->lock();
  co_await transport->sleep(1'000);
}

// Takes the room, reports its engine, and gives it back.
async::Task<Result<std::shared_ptr<LockedEngine>>> take_room(std::shared_ptr<ChatClient> client) {
  auto held = co_await client->lock_room("room-1");
  if (!held) co_return std::unexpected(std::move(held.error()));
  co_return held->room;
}

class Rooms : public ChatFixture, public ::testing::Test {
 protected:
  void SetUp() override {
    store_device("dev-1", "2026-12-01T00:00:00Z");
    client = opened();
    ASSERT_TRUE(client);
    renewed =
        service.authority.certify("dev-1", "alice", testing::public_key_text(device_seed), "2027-06-01T00:00:00Z");
    const std::string body = R"({"certificate":)" + json::to_json(renewed) + "}";
    service.routes["POST /devices/dev-1/renew"] = [body](const RecordedRequest&) { return HttpAnswer{200, body}; };
  }

  // Renews the certificate, which is then due (30 days before its expiry).
  void renew() {
    fake().set_now_ms(testing::kNow + 320 * testing::kDay);
    ASSERT_TRUE(run(client->renew_if_due()).has_value());
    ASSERT_EQ(client->this_device().me().certificate, renewed);
  }

  std::size_t loaded_rooms() { return client->engines().loaded_count(); }

  std::shared_ptr<ChatClient> client;
  groupbase::SignedCertificate renewed;
};

TEST_F(Rooms, ARoomIdThatCannotGoIntoAPathIsRefusedWithoutARequest) {
  const std::size_t before = fake().requests().size();
  for (const std::string room : {"a/b", "..", "", "r?x=1"}) {
    auto engine = run(client->room(room));
    ASSERT_FALSE(engine) << room;
    EXPECT_EQ(engine.error(), state("room id isn't valid"));
  }
  EXPECT_EQ(fake().requests().size(), before);
  EXPECT_EQ(loaded_rooms(), 0u);
}

TEST_F(Rooms, OneEngineServesEveryCaller) {
  auto first = loop.spawn(client->room("room-1"));
  auto second = loop.spawn(client->room("room-1"));
  loop.run_until_idle();
  ASSERT_TRUE(first.ready() && second.ready());
  auto a = first.take().value();
  auto b = second.take().value();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(*a, run(client->room("room-1")).value());
  EXPECT_FALSE((*a)->engine.in_group());
  EXPECT_EQ((*a)->engine.room_id(), "room-1");
}

TEST_F(Rooms, ARenewalDropsTheEnginesAndTheNextOneCarriesTheNewCertificate) {
  auto before = run(client->room("room-1")).value();
  renew();
  EXPECT_EQ(loaded_rooms(), 0u);
  EXPECT_TRUE(before->retired.load());
  auto after = run(client->room("room-1")).value();
  EXPECT_NE(after, before);
  EXPECT_EQ(after->engine.device().certificate, groupbase::encode_credential_identity(renewed));
  // Both engines share the room's lock.
  EXPECT_EQ(&after->mutex(), &before->mutex());
}

TEST_F(Rooms, ARenewalWhileAnOperationHoldsTheRoomLeavesOneEngineAndItsSave) {
  auto holder = loop.spawn(hold_and_save(client, "full"));
  loop.run_until_idle();
  ASSERT_FALSE(holder.ready());
  // One caller got the engine before the renewal, another asks after it; both wait for the room.
  auto early = loop.spawn(take_room(client));
  loop.run_until_idle();
  renew();
  auto late = loop.spawn(take_room(client));
  loop.run_until_idle();
  EXPECT_FALSE(early.ready());
  EXPECT_FALSE(late.ready());

  fake().advance_sleeps(1'000);
  loop.run_until_idle();
  ASSERT_TRUE(holder.ready());
  ASSERT_TRUE(holder.take().value().has_value());
  ASSERT_TRUE(early.ready() && late.ready());
  auto early_engine = early.take().value().value();
  auto late_engine = late.take().value().value();
  // Both got the one engine loaded after the holder's save, not the dropped one.
  EXPECT_EQ(early_engine, late_engine);
  EXPECT_FALSE(early_engine->retired.load());
  EXPECT_EQ(early_engine->engine.history_mode(), std::pair(std::string("full"), true));
  EXPECT_EQ(loaded_rooms(), 1u);
  EXPECT_EQ(early_engine->engine.device().certificate, groupbase::encode_credential_identity(renewed));
}

// A service that names ever new room ids leaves no lock behind for each: locks nobody holds go,
// while a held lock stays the room's one lock through every sweep.
TEST_F(Rooms, LocksNobodyHoldsAreLetGoAndAHeldOneStays) {
  const std::shared_ptr<async::AsyncMutex> held = client->engines().room_lock("kept");
  auto holding = loop.spawn(hold_lock_for_a_while(held, client->transport()));
  loop.run_until_idle();
  ASSERT_TRUE(held->locked());
  for (int i = 0; i < 5'000; ++i) {
    static_cast<void>(client->engines().room_lock("flood-" + std::to_string(i)));
  }
  EXPECT_LE(client->engines().room_locks_kept(), 2 * RoomEngines::kMinRoomLockSweep);
  EXPECT_EQ(client->engines().room_lock("kept"), held);
  EXPECT_TRUE(held->locked());
  fake().advance_sleeps(1'000);
  loop.run_until_idle();
  EXPECT_TRUE(holding.ready());
}

}  // namespace
}  // namespace corvane::chat
