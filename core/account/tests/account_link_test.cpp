// This device's side of a device link: starting, revealing, completing, and taking over pins.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "account/account.h"
#include "account/account_texts.h"
#include "account/link_records.h"
#include "account/store_json.h"
#include "account/tests/link_fixture.h"
#include "json/read.h"
#include "json/write.h"
#include "keys/aead_seal.h"
#include "keys/base64.h"
#include "keys/frame.h"
#include "keys/key_pair.h"
#include "keys/link_seal.h"
#include "keys/link_texts.h"
#include "keys/personal_key.h"

namespace corvane::account {
namespace {

using testing::kSession;

// Builds the body of a poll answer. The optional parts are positional, so a test that needs
// "sealed" must also pass a challenge and a revealed flag before it; whatever is left out stays
// nullopt in the record.
std::string result_json(const std::string& status, std::optional<std::string> challenge = std::nullopt,
                        std::optional<bool> revealed = std::nullopt, std::optional<std::string> sealed = std::nullopt,
                        std::optional<std::string> pins = std::nullopt) {
  LinkResult result;
  result.status = status;
  result.challenge = std::move(challenge);
  result.revealed = revealed;
  result.sealed = std::move(sealed);
  result.pins = std::move(pins);
  return json::to_json(result);
}

// Drives one link through the account with a faked service. Answers queued with script() are used
// up in the order the account sends its requests, so a test queues them before the call that needs
// them. A poll with no answer queued stays open until reply() gives it one.
class CheckLinkTest : public testing::LinkFixture {
 protected:
  // Starts a link; the service names kSession.
  LinkStart start() {
    script(R"({"session":"link-session-0001"})");
    auto started = run(account.start_link());
    // EXPECT rather than ASSERT, because ASSERT returns without a value and can't be used in a
    // function that returns one. On failure the helper hands back an empty LinkStart and the test
    // goes on, already marked as failed.
    EXPECT_TRUE(started.has_value()) << started.error();
    return started.value_or(LinkStart{});
  }

  // Starts a link and polls once with `challenge`, so the link key is revealed: its public key.
  crypto::Bytes start_and_reveal() {
    start();
    // The first answer is for the fetch of the result, the second for the reveal that the same
    // poll then posts. Swapping them would feed "{}" to the fetch.
    script(result_json("pending", challenge_text));
    script("{}");
    EXPECT_EQ(run(account.check_link()).value(), LinkState::Waiting);
    // The public key is known here only from the reveal's body, which is the last request at this
    // point. If the text doesn't decode, the helper gives empty bytes.
    return keys::from_b64url(body_text(last_request(), "publicKey")).value_or(crypto::Bytes{});
  }

  // Sends one poll and runs the loop for it, keeping the Result so that a test can look at either
  // the state or the error.
  Result<LinkState> poll() { return run(account.check_link()); }

  // The encoded form of 32 bytes of value 3. Tests that work out the expected digits pass the raw
  // bytes to link_code_v2, so both must change together.
  std::string challenge_text = keys::to_b64url(crypto::Bytes(32, 3));
};

// Follows the commitment from start to reveal: the start sends only the commitment, the poll sends
// the key and nonce, and the test computes the commitment again from those two. A key or nonce
// swapped after the start would give another value.
TEST_F(CheckLinkTest, StartingPostsACommitmentThatTheRevealedKeyAndNonceMeet) {
  const LinkStart started = start();
  EXPECT_EQ(started.session, kSession);
  const auto request = last_request();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.path, "/link-sessions");
  const std::string commitment = body_text(request, "commitment");
  // Comparing the whole body, not just one field, also shows that neither the key nor the nonce
  // goes out with the start.
  EXPECT_EQ(request.body, R"({"commitment":")" + commitment + R"(","device":"d1"})");
  // The digits also depend on the service's challenge, which hasn't arrived yet.
  EXPECT_EQ(account.link_digits(), std::nullopt);

  script(result_json("pending", challenge_text));
  script("{}");
  EXPECT_EQ(poll().value(), LinkState::Waiting);
  const auto reveal = last_request();
  EXPECT_EQ(reveal.path, "/link-sessions/link-session-0001/reveal");
  const crypto::Bytes key = keys::from_b64url(body_text(reveal, "publicKey")).value();
  const crypto::Bytes nonce = keys::from_b64url(body_text(reveal, "nonce")).value();
  EXPECT_EQ(key.size(), 1216U);
  EXPECT_EQ(nonce.size(), 32U);
  EXPECT_EQ(keys::to_b64url(link_commitment(key, nonce)), commitment);

  const auto qr = keys::parse_link_qr(started.qr);
  ASSERT_TRUE(qr.has_value()) << started.qr;
  EXPECT_EQ(qr->session, kSession);
  // The QR text was made before the reveal, yet it must already match the key that is revealed
  // later.
  EXPECT_TRUE(qr->names(key));
  // The digits come from the session, the public key and the decoded challenge, so a change in one
  // of these inputs is a change in what is hashed into the code.
  EXPECT_EQ(account.link_digits(), link_code_v2(kSession, key, crypto::Bytes(32, 3)));
}

// Covers an HTTP failure, an answer without a session, and session ids that can't be used. In each
// case the start gives an error and leaves no pending link behind.
TEST_F(CheckLinkTest, AFailedStartKeepsNothing) {
  struct Case {
    const char* name;
    std::uint16_t status;
    std::string body;
    AccountError::Kind kind;
    std::string message;
  };
  // The session id becomes a segment of later request paths, as in
  // "/link-sessions/link-session-0001/result". An id with a slash or dots could turn a poll into a
  // request for something else, so it is refused at the start.
  const std::vector<Case> cases = {
      {"failure status", 503, R"({"message":"Try later."})", AccountError::Kind::Http, "Try later."},
      {"no session", 200, "{}", AccountError::Kind::State, ""},
      {"a session that names another path", 200, R"({"session":"../account"})", AccountError::Kind::State,
       "link session id isn't valid"},
      {"a session with a slash", 200, R"({"session":"abcd/efgh"})", AccountError::Kind::State,
       "link session id isn't valid"},
  };
  for (const Case& c : cases) {
    // A new account and loop for each case, so that a link or request left by one case can't
    // affect the request count of the next.
    testing::AccountFixture fresh;
    async::testing::TestLoop fresh_loop;
    fresh.transport->fake().script(async::testing::HttpAnswer{c.status, c.body});
    auto future = fresh_loop.spawn(fresh.account.start_link());
    fresh_loop.run_until_idle();
    ASSERT_TRUE(future.ready()) << c.name;
    const auto started = future.take().value();
    ASSERT_FALSE(started.has_value()) << c.name;
    EXPECT_EQ(started.error().kind(), c.kind) << c.name << ": " << started.error();
    // An empty message in the table means that only the prefix is checked, since the text after it
    // is the JSON reader's.
    if (c.message.empty()) {
      EXPECT_TRUE(started.error().message().starts_with("unexpected answer: ")) << c.name;
    } else {
      EXPECT_EQ(started.error().message(), c.message) << c.name;
    }
    auto polled = fresh_loop.spawn(fresh.account.check_link());
    fresh_loop.run_until_idle();
    // A poll without a pending link waits and sends nothing, so the count stays at 1, the start
    // itself. A link kept by mistake would show up as a second request.
    EXPECT_EQ(polled.take().value().value(), LinkState::Waiting) << c.name;
    EXPECT_EQ(fresh.transport->fake().requests().size(), 1U) << c.name << ": nothing pending to poll";
  }
}

TEST_F(CheckLinkTest, WithNoPendingLinkAPollWaitsAndSendsNothing) {
  EXPECT_EQ(poll().value(), LinkState::Waiting);
  EXPECT_TRUE(requests().empty());
}

// Until the answer holds a challenge there is nothing to compute digits from, and the key isn't
// revealed: the two requests are the start and one fetch.
TEST_F(CheckLinkTest, UnclaimedSessionsWait) {
  start();
  script(result_json("pending"));
  EXPECT_EQ(poll().value(), LinkState::Waiting);
  EXPECT_EQ(paths().back(), "GET /link-sessions/link-session-0001/result");
  EXPECT_EQ(requests().size(), 2U);
  EXPECT_EQ(account.link_digits(), std::nullopt);
}

// A missing "revealed" counts as false and the key is posted; only true skips the post. The digits
// must be there in all three cases, so they can't depend on this poll having sent the reveal.
TEST_F(CheckLinkTest, TheKeyIsRevealedUnlessTheServiceAlreadyHasIt) {
  struct Case {
    std::optional<bool> revealed;
    bool posts;
  };
  for (const Case& c : std::vector<Case>{{std::nullopt, true}, {false, true}, {true, false}}) {
    testing::AccountFixture fresh;
    async::testing::TestLoop fresh_loop;
    fresh.transport->fake().script(async::testing::HttpAnswer{200, R"({"session":"link-session-0001"})"});
    fresh.transport->fake().script(async::testing::HttpAnswer{200, result_json("pending", challenge_text, c.revealed)});
    // The answer for the reveal. When revealed is true it stays unused, because the poll ends
    // after the fetch.
    fresh.transport->fake().script(async::testing::HttpAnswer{200, "{}"});
    auto started = fresh_loop.spawn(fresh.account.start_link());
    fresh_loop.run_until_idle();
    ASSERT_TRUE(started.take().value().has_value());
    auto polled = fresh_loop.spawn(fresh.account.check_link());
    fresh_loop.run_until_idle();
    EXPECT_EQ(polled.take().value().value(), LinkState::Waiting);
    // Three requests are the start, the fetch and the reveal; two are the start and the fetch.
    EXPECT_EQ(fresh.transport->fake().requests().size(), c.posts ? 3U : 2U) << c.revealed.value_or(false);
    const std::optional<std::string> digits = fresh.account.link_digits();
    ASSERT_TRUE(digits.has_value());
    // The length check also catches a code that lost its leading zeros: 42 has to appear as
    // 000042.
    EXPECT_EQ(digits->size(), 6U);
    EXPECT_EQ(digits->find_first_not_of("0123456789"), std::string::npos);
  }
}

TEST_F(CheckLinkTest, OnceTheDigitsAreKnownLaterPollsLeaveThemAlone) {
  const crypto::Bytes key = start_and_reveal();
  const std::optional<std::string> digits = account.link_digits();
  ASSERT_TRUE(digits.has_value());
  // A different challenge, 32 bytes of value 4, and no "revealed" flag. If the poll took it up,
  // the digits on screen would change while the user compares them, and the key would be posted
  // again.
  script(result_json("pending", keys::to_b64url(crypto::Bytes(32, 4))));
  EXPECT_EQ(poll().value(), LinkState::Waiting);
  EXPECT_EQ(account.link_digits(), digits);
  EXPECT_EQ(paths().back(), "GET /link-sessions/link-session-0001/result") << "no second reveal";
  // Computed with the first challenge, bytes of value 3, to show which of the two the digits
  // belong to.
  EXPECT_EQ(digits, link_code_v2(kSession, key, crypto::Bytes(32, 3)));
}

// Status names are matched exactly, case included, and an unknown or empty one is treated like
// "pending". An approval without a sealed key can't be completed, so it waits as well.
TEST_F(CheckLinkTest, StatusesOtherThanTheNamedOnesWaitAndKeepTheLink) {
  start_and_reveal();
  const std::optional<std::string> digits = account.link_digits();
  for (const std::string status : {"Approved", "DENIED", "cancelled", "", "approved"}) {
    script(result_json(status, challenge_text, true));  // "approved" here comes without "sealed"
    EXPECT_EQ(poll().value(), LinkState::Waiting) << status;
    // The digits belong to the pending link, so finding them unchanged shows that the link wasn't
    // dropped.
    EXPECT_EQ(account.link_digits(), digits) << status;
  }
}

// A denial doesn't clear the pending link, so the second poll asks the service again and gets the
// same answer. The three requests are the start and two fetches.
TEST_F(CheckLinkTest, ADenialIsReportedAgainUntilANewStart) {
  start();
  script(result_json("denied"));
  script(result_json("denied"));
  EXPECT_EQ(poll().value(), LinkState::Denied);
  EXPECT_EQ(poll().value(), LinkState::Denied);
  EXPECT_EQ(requests().size(), 3U);
}

// Three polls fail in different places: decoding the challenge, posting the reveal, and reading
// the answer. None of them may set digits or drop the link, and the last poll shows that the same
// link still works.
TEST_F(CheckLinkTest, FailuresWhilePendingKeepTheLinkWithoutDigits) {
  start();
  script(result_json("pending", "not base64url!"), 200);
  script("{}");  // the reveal goes first
  EXPECT_EQ(poll().error(), AccountError::state("challenge isn't base64url"));
  // This time the challenge decodes but the service refuses the reveal. The poll returns the
  // refusal with the service's own message, and the digits stay unset.
  script(result_json("pending", challenge_text));
  script(R"({"message":"No."})", 403);
  EXPECT_EQ(poll().error(), AccountError::http(403, "No."));
  script("[", 200);
  EXPECT_EQ(poll().error().kind(), AccountError::Kind::State);
  EXPECT_EQ(account.link_digits(), std::nullopt);
  // With revealed set to true the poll needs no second answer, and it can set the digits because
  // the link key was kept through the failures.
  script(result_json("pending", challenge_text, true));
  EXPECT_EQ(poll().value(), LinkState::Waiting);
  EXPECT_TRUE(account.link_digits().has_value()) << "the link was kept";
}

// A poll answered after the link was started again belongs to the old session: it neither sets
// the new link's digits nor takes the new link.
TEST_F(CheckLinkTest, APollOfAReplacedLinkLeavesTheNewLinkAlone) {
  start();
  // The same race is run with two late answers: a pending one that would set digits, and an
  // approved one that would use up the link.
  for (const std::string& answer :
       {result_json("pending", challenge_text, true), result_json("approved", challenge_text, true, "c2VhbGVk")}) {
    // No answer is queued, so the fetch for session 0001 stays open while the link is started
    // again below.
    auto polled = loop.spawn(account.check_link());
    loop.run_until_idle();
    ASSERT_FALSE(polled.ready());
    script(R"({"session":"link-session-0002"})");
    ASSERT_TRUE(run(account.start_link()).has_value());
    // Answers the old fetch only now, when the account already holds session 0002.
    reply(answer);
    ASSERT_TRUE(polled.ready());
    EXPECT_EQ(polled.take().value().value(), LinkState::Waiting);
    EXPECT_EQ(account.link_digits(), std::nullopt);

    script(result_json("pending"));
    EXPECT_EQ(poll().value(), LinkState::Waiting);
    EXPECT_EQ(last_request().path, "/link-sessions/link-session-0002/result") << "the new link is still pending";
    // Goes back to session 0001, so that the second round begins with the same pending link as the
    // first.
    script(R"({"session":"link-session-0001"})");
    ASSERT_TRUE(run(account.start_link()).has_value());
  }
}

// Starts each test with a revealed link and a personal key of version 2, ready for an approval.
// Setting up has already sent three requests, so these tests compare request counts with an
// earlier count instead of a fixed number.
class CompleteLinkTest : public CheckLinkTest {
 protected:
  void SetUp() override {
    link_key = start_and_reveal();
    personal = keys::new_personal_key(2, true).value();
  }
  // Plays the approving device: seals a personal key to the link key and session of the current
  // link. It reads link_key when called, so after a new start it must be called again.
  [[nodiscard]] std::string sealed_for_me(const keys::PersonalKey& key) const {
    return keys::to_b64url(keys::seal_for_link(link_key, kSession, key).value());
  }
  // The account status that a completing poll fetches to check the unsealed key. Both the version
  // and the public key must match that key, otherwise the poll refuses it.
  [[nodiscard]] std::string status_json(std::uint64_t version, const crypto::Bytes& public_key) const {
    AccountStatus status;
    status.stage = "final";
    status.person = "p-1";
    status.personal = PersonalStatus{version, keys::to_b64url(public_key), false, {}};
    return json::to_json(status);
  }

  crypto::Bytes link_key;
  keys::PersonalKey personal;
};

// Whatever goes wrong once the approval arrived, the pending link is gone: the next poll waits
// without asking the service, and no key was stored.
TEST_F(CompleteLinkTest, AFailedCompletionNeedsANewLink) {
  struct Case {
    const char* name;
    std::optional<std::string> sealed;  // none: sealed to this link's key
    // None when the poll fails before it asks for the status, as it does when the sealed key can't
    // be decoded or opened.
    std::optional<async::testing::HttpAnswer> status;
    AccountError error;
  };
  // Also version 2, so in the last case only the public key differs and the version check can't be
  // what refuses it.
  const keys::PersonalKey other = keys::new_personal_key(2, true).value();
  const crypto::HpkeKeyPair other_link = keys::new_key_pair(true).value();
  const AccountError mismatch = refused("The key this device was sent isn't this account's. Try linking again.");
  const std::vector<Case> cases = {
      {"sealed not base64url", "a+b", std::nullopt, AccountError::state("sealed isn't base64url")},
      {"sealed to another link key",
       keys::to_b64url(keys::seal_for_link(other_link.public_key, kSession, personal).value()), std::nullopt,
       AccountError(keys::Error(crypto::Error::decrypt()))},
      {"status fetch fails", std::nullopt, async::testing::HttpAnswer{500, R"({"error":"down"})"},
       AccountError::http(500, "down")},
      {"status version one lower", std::nullopt, async::testing::HttpAnswer{200, status_json(1, personal.public_key)},
       mismatch},
      {"status version one higher", std::nullopt, async::testing::HttpAnswer{200, status_json(3, personal.public_key)},
       mismatch},
      {"another public key", std::nullopt, async::testing::HttpAnswer{200, status_json(2, other.public_key)}, mismatch},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The link before this one is used up, so each case needs a new one. This also replaces
    // link_key, which is why the default sealed text is made inside the loop and not in the table.
    link_key = start_and_reveal();  // a link of its own for each case
    script(result_json("approved", challenge_text, true, c.sealed.value_or(sealed_for_me(personal))));
    if (c.status) fake().script(*c.status);
    const Result<LinkState> state = poll();
    ASSERT_FALSE(state.has_value());
    EXPECT_EQ(state.error(), c.error) << state.error();
    // Counted after the failed poll, so that the number of requests the failure itself took, which
    // differs between cases, doesn't matter.
    const std::size_t sent = requests().size();
    EXPECT_EQ(poll().value(), LinkState::Waiting);
    EXPECT_EQ(requests().size(), sent) << "nothing pending any more";
    EXPECT_EQ(account.link_digits(), std::nullopt);
    // The outer value() shows that reading the store worked; the nullopt inside it means that no
    // key is stored.
    EXPECT_EQ(account.personal().value(), std::nullopt);
  }
}

// The key opens and matches the status, and only the write fails. The storage error is returned,
// and the link is over just as with the earlier failures.
TEST_F(CompleteLinkTest, AKeyThatCannotBeStoredEndsThePoll) {
  script(result_json("approved", challenge_text, true, sealed_for_me(personal)));
  script(status_json(2, personal.public_key));
  store->fail_writes(AccountError::storage("disk full"));
  EXPECT_EQ(poll().error(), AccountError::storage("disk full"));
  // Writes work again before the second poll, so its Waiting comes from the link being gone and
  // not from the store.
  store->allow_writes();
  EXPECT_EQ(poll().value(), LinkState::Waiting);
}

// The key set-up runs after the personal key was stored: when it fails, the poll gives its error,
// the key stays stored for the next set-up, and the link is over.
TEST_F(CompleteLinkTest, AKeySetUpThatFailsAfterTheKeyWasStoredGivesItsErrorAndKeepsTheKey) {
  // Three answers for one poll: the approval, the status that confirms the key, and the status
  // that the key set-up fetches for itself. Only the third fails.
  script(result_json("approved", challenge_text, true, sealed_for_me(personal)));
  script(status_json(2, personal.public_key));
  script(R"({"message":"Try later."})", 503);  // the key set-up's own status fetch
  EXPECT_EQ(poll().error(), AccountError::http(503, "Try later."));
  EXPECT_EQ(paths().back(), "GET /account?device=d1");
  // An error from the poll therefore doesn't mean that no key was stored. A caller has to look at
  // personal() to tell the two apart.
  EXPECT_EQ(account.personal().value(), personal);
  const std::size_t sent = requests().size();
  EXPECT_EQ(poll().value(), LinkState::Waiting);
  EXPECT_EQ(requests().size(), sent);
  EXPECT_EQ(account.link_digits(), std::nullopt);
}

// What reading `text` as a T refuses it with; empty when it reads.
template <class T>
std::string refusal(const std::string& text) {
  const auto read = json::read<T>(text);
  return read ? std::string() : read.error().description;
}

// A record may also be read from a JSON array, which must have exactly one element per field. The
// refusals use the names Session, Accepted and Result_, not the C++ type names, so renaming a type
// must leave these texts as they are.
TEST(LinkRecordsJson, TheArrayFormNamesEachRecordWithItsLength) {
  struct Case {
    std::string (*read)(const std::string&);
    std::string text;
    std::string refusal;  // empty: read
  };
  // Nulls count towards the length: "pending" and three nulls make 4 elements, one short of the 5
  // fields in LinkResult.
  const std::vector<Case> cases = {
      {&refusal<StartedSession>, R"(["s-1"])", ""},
      {&refusal<StartedSession>, R"(["s-1","s-2"])", "invalid length 2, expected struct Session with 1 element"},
      {&refusal<StartedSession>, "[]", "invalid length 0, expected struct Session with 1 element"},
      {&refusal<ChallengeAccepted>, "[true,false]", "invalid length 2, expected struct Accepted with 1 element"},
      {&refusal<LinkResult>, R"(["pending",null,null,null])",
       "invalid length 4, expected struct Result_ with 5 elements"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.read(c.text), c.refusal) << c.text;
}

class TakePinsTest : public testing::LinkFixture {
 protected:
  void SetUp() override { personal = keys::new_personal_key(1, true).value(); }
  // Seals pins the way take_pins expects to open them. The session goes into both the key and the
  // additional data, so pins sealed for one session don't open under another. The frame's parts
  // and their order must match the account's own.
  crypto::Bytes seal(const std::string& plaintext, const std::string& session = kSession) {
    const crypto::SecretBytes key = account.pins_key(personal.private_key.view(), session).value();
    const crypto::Bytes aad = keys::frame({"corvane-chat link pins v2", "corvane", "org-1", session});
    return keys::aead_seal(key.view(), aad, crypto::as_bytes(plaintext)).value();
  }
  keys::PersonalKey personal;
};

// Merging works entry by entry: a member that is already pinned keeps the pin even when a higher
// version is offered, and an entry that can't be read is skipped without losing the others.
TEST_F(TakePinsTest, ReceivedPinsAreAddedButNeverReplaceHeldOnes) {
  const Pins held = {{"bob", Pin{1, "bob-sign", "bob-key"}}};
  ASSERT_TRUE(put_json(*store, account.pins_store_key(), held).has_value());
  // Bob is offered version 2 but stays at 1. Carol is read as an object and Erin as an array of
  // version, signing key and public key. Dave is a number and Frank lacks both keys, so neither
  // gets a pin.
  const std::string body = R"({"members":{)"
                           R"("bob":{"version":2,"signingKey":"bob-sign-2","publicKey":"bob-key-2"},)"
                           R"("carol":{"version":4,"signingKey":"c-sign","publicKey":"c-key"},)"
                           R"("dave":5,)"
                           R"("erin":[7,"e-sign","e-key"],)"
                           R"("frank":{"version":1}},"orgRecovery":null})";
  ASSERT_TRUE(account.take_pins(personal, kSession, seal(body)).has_value());
  const Pins expected = {{"bob", Pin{1, "bob-sign", "bob-key"}},
                         {"carol", Pin{4, "c-sign", "c-key"}},
                         {"erin", Pin{7, "e-sign", "e-key"}}};
  EXPECT_EQ(account.pins(), expected);
  EXPECT_EQ(get_json<OrgPin>(*store, account.org_pin_key()), std::nullopt) << "null leaves the org pin absent";
}

TEST_F(TakePinsTest, TheOrganisationPinIsTakenOnlyWhenNoneIsHeld) {
  const std::string body = R"({"members":{},"orgRecovery":{"version":2,"publicKey":"org-2"}})";
  ASSERT_TRUE(account.take_pins(personal, kSession, seal(body)).has_value());
  EXPECT_EQ(get_json<OrgPin>(*store, account.org_pin_key()), (OrgPin{2, "org-2"}));

  // Leaves out "members" altogether, which is accepted. The offered version 3 is dropped because
  // version 2 is already held.
  const std::string newer = R"({"orgRecovery":{"version":3,"publicKey":"org-3"}})";
  ASSERT_TRUE(account.take_pins(personal, kSession, seal(newer)).has_value());
  EXPECT_EQ(get_json<OrgPin>(*store, account.org_pin_key()), (OrgPin{2, "org-2"}));

  const std::string unreadable = R"({"orgRecovery":{"version":"x"}})";
  // Needs an account without an organisation pin: in the first one the held pin alone would keep
  // the new one out, and the test would prove nothing about unreadable pins.
  testing::AccountFixture fresh;
  ASSERT_TRUE(fresh.account.take_pins(personal, kSession, seal(unreadable)).has_value());
  EXPECT_EQ(get_json<OrgPin>(*fresh.store, fresh.account.org_pin_key()), std::nullopt);
}

// Unlike a single bad entry, a payload that doesn't open or has the wrong overall shape is refused
// as a whole, before the store is written.
TEST_F(TakePinsTest, PinsThatDoNotOpenOrReadChangeNothing) {
  const Pins held = {{"bob", Pin{1, "bob-sign", "bob-key"}}};
  ASSERT_TRUE(put_json(*store, account.pins_store_key(), held).has_value());
  // Taken after the held pins were put, so that write isn't counted.
  const std::size_t writes = store->writes();
  const std::string good = R"({"members":{"carol":{"version":4,"signingKey":"s","publicKey":"k"}}})";

  // Sealed for session 0002 but opened as kSession, so it fails in the decryption and gives a Keys
  // error. The bodies below do open and fail only when read, which gives a State error.
  const Result<void> other_session = account.take_pins(personal, kSession, seal(good, "link-session-0002"));
  ASSERT_FALSE(other_session.has_value());
  EXPECT_EQ(other_session.error().kind(), AccountError::Kind::Keys);
  for (const std::string body : {R"("pins")", R"([1,2,3])", R"({"members":[]})", "{"}) {
    EXPECT_EQ(account.take_pins(personal, kSession, seal(body)).error(), AccountError::state("pins")) << body;
  }
  EXPECT_EQ(account.pins(), held);
  EXPECT_EQ(store->writes(), writes);
}

TEST_F(TakePinsTest, TheMergedPinsAreWrittenEvenWhenNothingIsNewAndAWriteFailureIsReturned) {
  const std::size_t writes = store->writes();
  ASSERT_TRUE(account.take_pins(personal, kSession, seal("{}")).has_value());
  // Exactly one write for an empty payload: the merged pins are stored without checking whether
  // they changed, and no organisation pin is written.
  EXPECT_EQ(store->writes(), writes + 1);
  store->fail_writes(AccountError::storage("read-only"));
  EXPECT_EQ(account.take_pins(personal, kSession, seal("{}")).error(), AccountError::storage("read-only"));
}

}  // namespace
}  // namespace corvane::account
