// Who reads a room, through the sessions alone: further devices of a person, linked by the six
// digits or by the recovery key, and a person added to a "full" room later, read the room; a person
// taken out of it reads nothing new.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "devservice/tests/service_helpers.h"
#include "session/tests/session_fixture.h"

namespace corvane::session::testing {
namespace {

// Alice and Bob in a group room Alice made, with a first message from each.
class SessionMembershipE2e : public SessionOnService, public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(a.device, nullptr);
    ASSERT_NE(b.device, nullptr);
    auto made = drive(ChatSession::create_room(a.session, "group", R"([{"userId":"bob"}])", "full", std::nullopt));
    ASSERT_TRUE(made.has_value()) << made.error().reason;
    room = *made;
    drive(ChatSession::process(b.session));
    say(a, "from alice");
    say(b, "from bob");
  }

  void say(SessionDevice& who, const std::string& text) {
    auto sent = drive(ChatSession::send(who.session, room, R"({"kind":"message","text":")" + text + "\"}"));
    EXPECT_TRUE(sent.has_value()) << (sent ? "" : sent.error().reason);
  }
  SessionResult<std::vector<std::string>> read(SessionDevice& who) {
    auto history = drive(ChatSession::history(who.session, room, 0));
    if (!history) return std::unexpected(history.error());
    return texts(*history);
  }
  bool in_group(const SessionDevice& who) {
    const std::optional<devservice::RoomView> view = service().room(room);
    return view && std::find(view->devices.begin(), view->devices.end(), who.id()) != view->devices.end();
  }

  // A further device of Alice's linked by the six digits her first device compares and approves.
  SessionDevice& linked_by_digits() {
    SessionDevice& made = connected("alice");
    auto started = run(ChatSession::start_link(made.session));
    EXPECT_TRUE(started.has_value()) << (started ? "" : started.error().reason);
    if (!started) return made;
    EXPECT_TRUE(run(ChatSession::link_request(a.session, started->session)).has_value());
    EXPECT_EQ(run(ChatSession::check_link(made.session)),
              SessionResult<ffi_types::LinkState>(ffi_types::LinkState::Waiting));
    auto prompt = run(ChatSession::link_request(a.session, started->session));
    EXPECT_TRUE(prompt.has_value() && prompt->code.has_value());
    EXPECT_EQ(prompt ? prompt->code : std::nullopt, made.session->link_digits()) << "both show the same digits";
    EXPECT_TRUE(run(ChatSession::approve_link(a.session, started->session, made.session->link_digits().value_or(""))).has_value());
    EXPECT_EQ(run(ChatSession::check_link(made.session)),
              SessionResult<ffi_types::LinkState>(ffi_types::LinkState::Linked));
    return made;
  }

  SessionDevice& a = connected("alice");
  SessionDevice& b = connected("bob");
  std::string room;
};

TEST_F(SessionMembershipE2e, ADeviceLinkedByTheSixDigitsReadsTheRoom) {
  SessionDevice& second = linked_by_digits();
  // It holds the account's keys as the first device does (no recovery key was saved yet).
  EXPECT_EQ(run(ChatSession::need(second.session)), run(ChatSession::need(a.session)));
  EXPECT_EQ(second.account().personal().value(), a.account().personal().value());

  auto history = read(second);
  ASSERT_TRUE(history.has_value()) << history.error().reason;
  EXPECT_EQ(*history, (std::vector<std::string>{"from alice", "from bob"}));
  EXPECT_TRUE(in_group(second));

  // What is said from now on reaches it as it reaches everyone else.
  deliver();
  say(b, "welcome, laptop");
  deliver();
  EXPECT_EQ(told(second).back(), "welcome, laptop");
}

TEST_F(SessionMembershipE2e, ADeviceLinkedByTheRecoveryKeyReadsTheRoom) {
  const keys::SecretText code = a.session->new_recovery_code();
  ASSERT_TRUE(run(ChatSession::save_recovery_key(a.session, code)).has_value());
  SessionDevice& restored = connected("alice");
  auto linked = run(ChatSession::link_with_recovery_key(restored.session, code));
  ASSERT_TRUE(linked.has_value()) << linked.error().reason;
  ASSERT_EQ(run(ChatSession::need(restored.session)), SessionResult<ffi_types::KeysNeed>(ffi_types::KeysNeed::Ready));

  auto history = read(restored);
  ASSERT_TRUE(history.has_value()) << history.error().reason;
  EXPECT_EQ(*history, (std::vector<std::string>{"from alice", "from bob"}));
  EXPECT_TRUE(in_group(restored));

  deliver();
  say(restored, "back again");
  deliver();
  EXPECT_EQ(told(b).back(), "back again");
}

// The application reads a new device's rooms before the person links it: everything is cached as
// unreadable. Once the recovery key links it, the room read again from where it was reads it all.
TEST_F(SessionMembershipE2e, WhatADeviceReadBeforeItsLinkOpensOnceTheRecoveryKeyLinksIt) {
  const keys::SecretText code = a.session->new_recovery_code();
  ASSERT_TRUE(run(ChatSession::save_recovery_key(a.session, code)).has_value());
  SessionDevice& restored = connected("alice");
  auto unlinked = drive(ChatSession::history(restored.session, room, 0));
  ASSERT_TRUE(unlinked.has_value()) << unlinked.error().reason;
  ASSERT_FALSE(unlinked->empty());
  ASSERT_TRUE(std::none_of(unlinked->begin(), unlinked->end(), [](const auto& m) { return m.payload_json; }));
  const std::uint64_t last = unlinked->back().seq;

  ASSERT_TRUE(run(ChatSession::link_with_recovery_key(restored.session, code)).has_value());
  auto again = drive(ChatSession::history(restored.session, room, last));
  ASSERT_TRUE(again.has_value()) << again.error().reason;
  EXPECT_EQ(texts(*again), (std::vector<std::string>{"from alice", "from bob"}));
  auto cached = drive(ChatSession::cached_history(restored.session, room));
  ASSERT_TRUE(cached.has_value()) << cached.error().reason;
  EXPECT_EQ(texts(cached->messages), (std::vector<std::string>{"from alice", "from bob"}));
}

// The room's first key was sealed to Alice's first membership key; a lockdown gave her a second
// one. A device she links afterwards holds the membership keys of every version she had, so the
// first key opens and the room reads.
TEST_F(SessionMembershipE2e, ADeviceLinkedAfterTheMembershipKeyChangedReadsWhatTheOldOneOpens) {
  auto code = run(ChatSession::lockdown(a.session, std::nullopt));
  ASSERT_TRUE(code.has_value()) << code.error().reason;
  SessionDevice& restored = connected("alice");
  ASSERT_TRUE(run(ChatSession::link_with_recovery_key(restored.session, *code)).has_value());
  auto versions = restored.account().memberships();
  ASSERT_TRUE(versions.has_value());
  std::vector<std::uint64_t> held;
  for (const auto& [version, key] : *versions) held.push_back(version);
  EXPECT_EQ(held, (std::vector<std::uint64_t>{1, 2}));

  auto history = read(restored);
  ASSERT_TRUE(history.has_value()) << history.error().reason;
  EXPECT_EQ(*history, (std::vector<std::string>{"from alice", "from bob"}));
}

TEST_F(SessionMembershipE2e, BothLinkedDevicesReadTheRoomSideBySide) {
  SessionDevice& second = linked_by_digits();
  const keys::SecretText code = a.session->new_recovery_code();
  ASSERT_TRUE(run(ChatSession::save_recovery_key(a.session, code)).has_value());
  SessionDevice& third = connected("alice");
  ASSERT_TRUE(run(ChatSession::link_with_recovery_key(third.session, code)).has_value());

  for (SessionDevice* device : {&second, &third}) {
    auto history = read(*device);
    ASSERT_TRUE(history.has_value()) << history.error().reason;
    EXPECT_EQ(*history, (std::vector<std::string>{"from alice", "from bob"}));
  }
  deliver();
  say(second, "from the laptop");
  deliver();
  for (SessionDevice* device : {&a, &b, &third}) {
    EXPECT_EQ(told(*device).back(), "from the laptop") << device->id();
  }
}

// Carol is added to the "full" room later and joins its group by herself; the room keys she lacks
// reach her from Alice's next catch-up, and she reads everything said before she came.
TEST_F(SessionMembershipE2e, APersonAddedToTheFullRoomLaterReadsEverythingSaidBefore) {
  const devservice::HttpResponse added = service().handle(
      "POST", "/rooms/" + room + "/members", devservice::testing::bearer(service().sign_in("alice").value()),
      R"({"add":[{"userId":"carol"}]})");
  ASSERT_EQ(added.status, 200) << added.body;
  SessionDevice& c = connected("carol");
  ASSERT_TRUE(read(c).has_value());
  ASSERT_TRUE(in_group(c));
  deliver();
  ASSERT_TRUE(read(a).has_value());

  auto history = read(c);
  ASSERT_TRUE(history.has_value()) << history.error().reason;
  EXPECT_EQ(*history, (std::vector<std::string>{"from alice", "from bob"}));
  deliver();
  say(b, "welcome, carol");
  deliver();
  EXPECT_EQ(told(c).back(), "welcome, carol");
}

TEST_F(SessionMembershipE2e, ARemovedPersonReadsNothingSaidAfterwards) {
  ASSERT_EQ(read(b), (SessionResult<std::vector<std::string>>{{"from alice", "from bob"}}));
  const devservice::HttpResponse removed = service().handle(
      "POST", "/rooms/" + room + "/members", devservice::testing::bearer(service().sign_in("alice").value()),
      R"({"add":[],"remove":["bob"]})");
  ASSERT_EQ(removed.status, 200) << removed.body;
  // Alice's session takes the service's proposal in and commits it, when it is due.
  deliver();
  recheck_when_due(a);
  ASSERT_FALSE(in_group(b));
  deliver();
  const std::vector<std::string> before = told(b);

  say(a, "after bob left");
  deliver();
  EXPECT_EQ(told(b), before);
  // The service no longer gives Bob the room's log; what his device read before stays cached.
  auto history = read(b);
  ASSERT_FALSE(history.has_value());
  EXPECT_EQ(history.error().reason, "history unavailable (404)");
  auto cached = drive(ChatSession::cached_history(b.session, room));
  ASSERT_TRUE(cached.has_value()) << cached.error().reason;
  EXPECT_EQ(texts(cached->messages), (std::vector<std::string>{"from alice", "from bob"}));
  // Alice's other readers are unaffected.
  auto own = read(a);
  ASSERT_TRUE(own.has_value()) << own.error().reason;
  EXPECT_EQ(own->back(), "after bob left");
}

}  // namespace
}  // namespace corvane::session::testing
