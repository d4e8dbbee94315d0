// The chat client's error: its texts, the service's code of a refusal, the connection and retry
// predicates.
#include "chat/error.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace corvane::chat {
namespace {

using account::AccountError;

// Builds chat errors from their own cases and from account, room, crypto and keys errors, then
// checks what callers read from them: the shown text, the service's code, and whether the failure
// is a lost connection or worth another try. The same words can mean different things by case, so
// the tables pair equal texts under different cases.
TEST(ChatError, ShowsEachCaseWithItsText) {
  EXPECT_EQ(Error::storage("disk full").message(), "storage: disk full");
  // message() puts the storage prefix in front; reason() gives the bare text.
  EXPECT_EQ(Error::storage("disk full").reason(), "disk full");
  EXPECT_EQ(state("stored seed").message(), "stored seed");
  EXPECT_EQ(Error::refused("code:x y").message(), "code:x y");
  EXPECT_EQ(Error(AccountError::storage("locked")).message(), "storage: locked");
  // The status is not part of the text, though the retry predicate further down depends on it.
  EXPECT_EQ(Error(AccountError::http(503, "busy")).message(), "busy");
  EXPECT_EQ(Error(room::Error::text(groupbase::kSavedStateText)).message(), "saved state");
  EXPECT_EQ(Error(crypto::Error::bad_key()).message(), "bad key");
  EXPECT_EQ(Error(keys::Error::malformed("malformed seal")).message(), "malformed seal");
}

TEST(ChatError, ReadsTheServiceCodeOfARefusalOnly) {
  // The code runs from the colon to the first space or the end. An empty code is still a code, so
  // "code:" gives an empty text, while "code" without the colon gives none. The last two rows show
  // that a state error and an account refusal with fitting text do not count.
  const struct {
    Error error;
    std::optional<std::string> code;
  } cases[] = {
      {Error::refused("code:stale-epoch the room moved on"), "stale-epoch"},
      {Error::refused("code:rate-limited"), "rate-limited"},
      {Error::refused("code:"), ""},
      {Error::refused("code: spaced"), ""},
      {Error::refused("stale-epoch"), std::nullopt},
      {Error::refused("code"), std::nullopt},
      {state("code:stale-epoch x"), std::nullopt},
      {Error(AccountError::refused("code:stale-epoch x")), std::nullopt},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(error_code(cases[i].error), cases[i].code) << "case " << i;
  }
}

TEST(ChatError, TellsLostConnectionsAndTransientFailures) {
  // Lost connections are matched by their exact text in a chat state error: a full stop, a capital
  // letter or another case breaks the match. They are transient too. So are HTTP status 0, 429 and
  // the 5xx rows, while 499 is not. Refusal codes are compared whole, so stale-epoch may be
  // retried and stale-epochs may not.
  const struct {
    Error error;
    bool lost;
    bool transient;
  } cases[] = {
      {state("closed"), true, true},
      {state("timed out"), true, true},
      {state("disconnected"), true, true},
      {state("not connected"), true, true},
      {state("timed out."), false, false},
      {state("Timed out"), false, false},
      {Error::refused("timed out"), false, false},
      {Error(AccountError::state("timed out")), false, false},
      {Error(AccountError::http(0, "no answer")), false, true},
      {Error(AccountError::http(429, "slow down")), false, true},
      {Error(AccountError::http(500, "oops")), false, true},
      {Error(AccountError::http(503, "busy")), false, true},
      {Error(AccountError::http(400, "bad")), false, false},
      {Error(AccountError::http(404, "gone")), false, false},
      {Error(AccountError::http(499, "odd")), false, false},
      {Error(AccountError::state("unexpected answer: x")), false, false},
      {Error::refused("code:stale-epoch"), false, true},
      {Error::refused("code:rate-limited wait"), false, true},
      {Error::refused("code:forbidden no"), false, false},
      {Error::refused("code:stale-epochs"), false, false},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(lost_connection(cases[i].error), cases[i].lost) << "case " << i << ": " << cases[i].error;
    EXPECT_EQ(transient(cases[i].error), cases[i].transient) << "case " << i << ": " << cases[i].error;
  }
}

// A loss made from its case shows the same text, and is the same error, as one read from that text.
TEST(ChatError, LostConnectionsCarryTheirReasonAndShowTheirText) {
  const struct {
    LostConnection reason;
    std::string_view text;
  } cases[] = {{LostConnection::Closed, "closed"},
               {LostConnection::TimedOut, "timed out"},
               {LostConnection::Disconnected, "disconnected"},
               {LostConnection::NotConnected, "not connected"}};
  for (const auto& c : cases) {
    const Error lost = Error::lost(c.reason);
    EXPECT_EQ(lost.message(), c.text);
    // Equality matters as well as the text: code that compares errors must not see a difference
    // between the two ways of making one.
    EXPECT_EQ(lost, state(std::string(c.text))) << c.text;
    EXPECT_EQ(lost.lost_connection(), c.reason) << c.text;
  }
  EXPECT_EQ(state("closed!").lost_connection(), std::nullopt);
  EXPECT_EQ(Error::refused("closed").lost_connection(), std::nullopt);
  EXPECT_EQ(Error::refused("code:stale-epoch behind").refusal_code(), "stale-epoch");
  EXPECT_EQ(state("code:stale-epoch behind").refusal_code(), std::nullopt);
}

}  // namespace
}  // namespace corvane::chat
