/*
 * Pins down how the bridge's record types behave as plain values. One group of tests fixes
 * equality and the numeric position of cases, so that reordering a variant or an enum shows up
 * here first. The other covers NativeError: what makes two errors equal, how they hash, which of
 * them carries a status, and how a reason is rendered for users and for developers.
 */
#include "app/bridge/SessionRecords.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace corvane::app::bridge {
namespace {

TEST(SessionRecords, UnreadableMessageDiffersFromEmptyPayload) {
  const ChatMessage unreadable{"r1", 7, 2, "d1", "u1", "m1", "2026-01-01T00:00:00Z", std::nullopt};
  ChatMessage empty = unreadable;
  empty.payloadJson = "";
  EXPECT_NE(unreadable, empty);
  // A separately built copy must compare equal, so equality goes by contents, including two absent
  // payloads.
  EXPECT_EQ(unreadable, (ChatMessage{"r1", 7, 2, "d1", "u1", "m1", "2026-01-01T00:00:00Z", std::nullopt}));
}

TEST(SessionRecords, EventCasesFollowTheirWireOrder) {
  // index() + 1 is the wire index the codec writes.
  const std::vector<std::pair<ChatEvent, std::size_t>> cases = {
      {{ChatEvent::Message{}}, 1},       {{ChatEvent::Room{"r"}}, 2},   {{ChatEvent::Typing{"r", "u"}}, 3},
      {{ChatEvent::Status{true}}, 4},    {{ChatEvent::Error{"e"}}, 5},  {{ChatEvent::Devices{}}, 6},
      {{ChatEvent::RoomDevices{}}, 7},   {{ChatEvent::Frame{"{}"}}, 8}, {{ChatEvent::Outbox{}}, 9},
      {{ChatEvent::Recheck{"r", 5}}, 10}, {{ChatEvent::Reconnect{}}, 11}};
  for (const auto& [event, wire] : cases) {
    EXPECT_EQ(event.value.index() + 1, wire);
  }
  // Both sides carry the same text "r", so only the active case can tell them apart.
  EXPECT_NE((ChatEvent{ChatEvent::Room{"r"}}), (ChatEvent{ChatEvent::Error{"r"}}));
  // A case inserted ahead of one of these enumerators shifts its number and fails the check.
  EXPECT_EQ(static_cast<int>(KeysNeed::ready), 1);
  EXPECT_EQ(static_cast<int>(KeysNeed::upgrade), 4);
  EXPECT_EQ(static_cast<int>(LinkState::linked), 1);
  EXPECT_EQ(static_cast<int>(LinkState::waiting), 3);
  EXPECT_EQ(static_cast<int>(NativeError::Kind::Http), 1);
  EXPECT_EQ(static_cast<int>(NativeError::Kind::Crypto), 5);
}

TEST(NativeErrorValue, EqualityAndHashingCoverCaseStatusAndReason) {
  // Neighbours differ in one part only: 404 and 500 share the reason "x", and the last four
  // entries share it across kinds.
  const std::vector<NativeError> distinct = {
      NativeError::http(404, "x"), NativeError::http(500, "x"), NativeError::http(404, "y"), NativeError::refused("x"),
      NativeError::state("x"),     NativeError::storage("x"),   NativeError::crypto("x"),
  };
  for (std::size_t i = 0; i < distinct.size(); ++i) {
    for (std::size_t j = 0; j < distinct.size(); ++j) {
      // Each pair is compared in both directions and each value with itself.
      EXPECT_EQ(distinct[i] == distinct[j], i == j) << i << " vs " << j;
    }
  }
  std::unordered_set<NativeError> set(distinct.begin(), distinct.end());
  // This equal value must be recognised as already present, leaving seven entries.
  set.insert(NativeError::state("x"));
  EXPECT_EQ(set.size(), distinct.size());
  EXPECT_EQ(std::hash<NativeError>{}(NativeError::state("x")), std::hash<NativeError>{}(NativeError::state("x")));
}

TEST(NativeErrorValue, StatusBelongsToHttpAlone) {
  // The constructor is given 409 but drops it because the kind is not Http, which is why the error
  // equals one built without a status.
  const NativeError state(NativeError::Kind::State, 409, "busy");
  EXPECT_EQ(state.status(), 0);
  EXPECT_EQ(state, NativeError::state("busy"));
  EXPECT_EQ(NativeError::http(0, "offline").status(), 0);
}

TEST(NativeErrorValue, UsersSeeTheReasonAndDevelopersTheRendering) {
  const NativeError http = NativeError::http(409, "Conflict \"here\"\n");
  EXPECT_EQ(http.userMessage(), "Conflict \"here\"\n");
  EXPECT_EQ(http.errorDescription(), "NativeError.Http(status: 409, reason: \"Conflict \\\"here\\\"\\n\")");
  EXPECT_STREQ(http.what(), http.errorDescription().c_str());
  // A backslash is doubled, and a control character without a short escape is written as its code
  // in braces.
  EXPECT_EQ(NativeError::storage("a\\b\x01").errorDescription(), "NativeError.Storage(reason: \"a\\\\b\\u{1}\")");
  try {
    throw NativeError::crypto("bad key");
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "NativeError.Crypto(reason: \"bad key\")");
  }
}

}  // namespace
}  // namespace corvane::app::bridge
