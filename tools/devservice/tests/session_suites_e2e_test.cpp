// Rooms of both suites, through the sessions alone. Before the organisation moved to post-quantum
// rooms, its service took Classic groups and key packages and its clients made them: Alice made a
// Classic group with Bob then, and Bob's device joined it by its Welcome. After the move she makes
// PostQuantum rooms. Her only device is removed; the next one, linked by the recovery key, reads
// every earlier line of both kinds of room.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "session/tests/session_fixture.h"

namespace corvane::session::testing {
namespace {

class SessionSuitesE2e : public SessionOnService, public ::testing::Test {
 protected:
  void SetUp() override {
    // Before the move: the service takes Classic only, so the key packages each device stocked
    // when it opened were refused, and the Classic ones stocked now are what others claim.
    service().set_suite(groupbase::Suite::Classic);
    a = &connected("alice");
    b = &connected("bob");
    ASSERT_NE(a->device, nullptr);
    ASSERT_NE(b->device, nullptr);
    for (SessionDevice* each : {a, b}) {
      each->client()->make_on_suite(groupbase::Suite::Classic);
      auto stocked = drive(each->client()->top_up_key_packages());
      ASSERT_TRUE(stocked.has_value()) << stocked.error().message();
    }
    classic = made(*a, "group", R"([{"userId":"bob"}])");
    drive(ChatSession::process(b->session));
    say(*a, classic, "classic from alice");
    deliver();
    say(*b, classic, "classic from bob");
    deliver();

    // The move: Classic rooms keep their suite, new ones are PostQuantum.
    service().set_suite(groupbase::Suite::PostQuantum);
    for (SessionDevice* each : {a, b}) each->client()->make_on_suite(groupbase::Suite::PostQuantum);
    post_quantum = made(*a, "group", "[]");
    say(*a, post_quantum, "post-quantum from alice");
    deliver();
  }

  std::string made(SessionDevice& who, const std::string& kind, const std::string& members) {
    auto room = drive(ChatSession::create_room(who.session, kind, members, "full", std::nullopt));
    EXPECT_TRUE(room.has_value()) << (room ? "" : room.error().reason);
    return room.value_or("");
  }
  void say(SessionDevice& who, const std::string& room, const std::string& text) {
    auto sent = drive(ChatSession::send(who.session, room, R"({"kind":"message","text":")" + text + "\"}"));
    EXPECT_TRUE(sent.has_value()) << (sent ? "" : sent.error().reason);
  }
  std::vector<std::string> history_of(SessionDevice& who, const std::string& room) {
    auto history = drive(ChatSession::history(who.session, room, 0));
    EXPECT_TRUE(history.has_value()) << (history ? "" : history.error().reason);
    return history ? texts(*history) : std::vector<std::string>{"(failed)"};
  }
  // The suite of the device's group for the room; absent when it holds none.
  std::optional<groupbase::Suite> suite_of(SessionDevice& who, const std::string& room) {
    auto held = drive(who.client()->room(room));
    if (!held || !(*held)->engine.room().in_group()) return std::nullopt;
    return (*held)->engine.room().suite();
  }

  // Alice saves her recovery key, her only device goes (removed from the service first when
  // `removed`), and a new device linked by the key reads both rooms, joins each group on its own
  // suite and writes in the Classic room.
  void relinks_and_reads_both_rooms(bool removed) {
    const keys::SecretText code = a->session->new_recovery_code();
    ASSERT_TRUE(run(ChatSession::save_recovery_key(a->session, code)).has_value());
    if (removed) {
      auto gone = drive(ChatSession::remove_device(a->session, a->id()));
      ASSERT_TRUE(gone.has_value()) << gone.error().reason;
      deliver();
    }
    disconnect(*a);

    SessionDevice& restored = connected("alice");
    auto linked = run(ChatSession::link_with_recovery_key(restored.session, code));
    ASSERT_TRUE(linked.has_value()) << linked.error().reason;
    ASSERT_EQ(run(ChatSession::need(restored.session)),
              SessionResult<ffi_types::KeysNeed>(ffi_types::KeysNeed::Ready));

    EXPECT_EQ(history_of(restored, classic), (std::vector<std::string>{"classic from alice", "classic from bob"}));
    EXPECT_EQ(history_of(restored, post_quantum), (std::vector<std::string>{"post-quantum from alice"}));
    // Once it has processed its rooms it is in both groups, each of its own suite.
    deliver();
    EXPECT_EQ(suite_of(restored, classic), std::optional<groupbase::Suite>(groupbase::Suite::Classic));
    EXPECT_EQ(suite_of(restored, post_quantum), std::optional<groupbase::Suite>(groupbase::Suite::PostQuantum));
    say(restored, classic, "classic, linked again");
    deliver();
    EXPECT_EQ(history_of(*b, classic),
              (std::vector<std::string>{"classic from alice", "classic from bob", "classic, linked again"}));
  }

  SessionDevice* a = nullptr;
  SessionDevice* b = nullptr;
  std::string classic;
  std::string post_quantum;
};

TEST_F(SessionSuitesE2e, BobsDeviceJoinedAndReadsTheClassicRoomAliceMade) {
  EXPECT_EQ(suite_of(*a, classic), std::optional<groupbase::Suite>(groupbase::Suite::Classic));
  EXPECT_EQ(suite_of(*b, classic), std::optional<groupbase::Suite>(groupbase::Suite::Classic));
  EXPECT_EQ(suite_of(*a, post_quantum), std::optional<groupbase::Suite>(groupbase::Suite::PostQuantum));
  EXPECT_EQ(history_of(*b, classic), (std::vector<std::string>{"classic from alice", "classic from bob"}));
  // The Classic room goes on after the move.
  say(*b, classic, "classic after the move");
  deliver();
  EXPECT_EQ(history_of(*a, classic),
            (std::vector<std::string>{"classic from alice", "classic from bob", "classic after the move"}));
}

TEST_F(SessionSuitesE2e, ADeviceLinkedByTheRecoveryKeyReadsRoomsOfBothSuites) {
  ASSERT_NO_FATAL_FAILURE(relinks_and_reads_both_rooms(false));
}

// Alice's only device is removed from the service (its leaves go out of every group) before her
// next device is linked: what the removed device wrote and committed must still check out.
TEST_F(SessionSuitesE2e, ADeviceLinkedByTheRecoveryKeyAfterTheOldOneWasRemovedReadsRoomsOfBothSuites) {
  ASSERT_NO_FATAL_FAILURE(relinks_and_reads_both_rooms(true));
}

}  // namespace
}  // namespace corvane::session::testing
