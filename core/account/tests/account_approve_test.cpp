// The approving device's side of a device link: claiming, checking the revealed key, approving.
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
#include "json/write.h"
#include "keys/aead_seal.h"
#include "keys/base64.h"
#include "keys/frame.h"
#include "keys/link_seal.h"
#include "keys/personal_key.h"

namespace corvane::account {
namespace {

using testing::kSession;
using testing::NewDeviceKey;
using testing::pending_session;

// Plays the service's part by hand: each test queues or sends the answers that
// account.link_request reads, then checks the result and the requests made. Most tests begin with
// claim(), since the challenge is drawn by the account and a reveal can only be built once it is
// known; later lookups are scripted in full and run in one go.
class LinkRequestTest : public testing::LinkFixture {
 protected:
  // Runs a first link_request that claims the session; the service takes the challenge and then
  // shows it (with `revealed` filled in when given). Returns the request and the challenge text.
  std::pair<Result<LinkRequest>, std::string> claim(const LinkSession& after) {
    // The call stops at its first read of the session; each reply below carries it to its next
    // request, so the order of the replies must follow GET, POST, GET.
    auto future = loop.spawn(account.link_request(kSession));
    loop.run_until_idle();
    // Only the commitment of `after` is shown here, with no challenge, so the account goes on to
    // claim. Other changes made to `after`, such as another session id, first appear in the read
    // after the claim.
    reply(json::to_json(pending_session(after.commitment)));
    // Must be read before the next reply, while the POST with the challenge is still the last
    // request.
    const std::string challenge = body_text(last_request(), "challenge");
    reply(R"({"accepted":true})");
    // The second read has to show the challenge just sent, or the account would take the session
    // for one claimed by another device.
    LinkSession shown = after;
    shown.challenge = challenge;
    reply(json::to_json(shown));
    EXPECT_TRUE(future.ready());
    auto outcome = future.take();
    // An unfinished call becomes an ordinary error, so the caller's own assertion fails instead of
    // an empty result being opened.
    if (!outcome) return {std::unexpected(AccountError::state("did not finish")), challenge};
    return {std::move(*outcome), challenge};
  }

  // The session claimed by this device and revealed with `key`, `nonce` and `commitment`.
  static LinkSession revealed(const std::string& challenge, const crypto::Bytes& key, const crypto::Bytes& nonce,
                              const std::string& commitment) {
    // Nothing here checks that the key and nonce fit the commitment; tests pass mismatched ones on
    // purpose to see them refused.
    LinkSession shown = pending_session(commitment);
    shown.challenge = challenge;
    shown.public_key = keys::to_b64url(key);
    shown.nonce = keys::to_b64url(nonce);
    return shown;
  }

  // Real key material, made anew for each test, so that commitment() and a reveal of this key and
  // nonce truly belong together.
  NewDeviceKey device = NewDeviceKey::make();
};

// The whole first lookup when nothing is revealed yet: the request comes back usable for display
// but without a code, and not marked as answered elsewhere, because the challenge shown is this
// device's own.
TEST_F(LinkRequestTest, ClaimsAnUnclaimedSessionAndReadsItAgain) {
  auto [request, challenge] = claim(pending_session());
  ASSERT_TRUE(request.has_value()) << request.error();
  EXPECT_EQ(paths(), (std::vector<std::string>{"GET /link-sessions/link-session-0001",
                                               "POST /link-sessions/link-session-0001/challenge",
                                               "GET /link-sessions/link-session-0001"}));
  // Comparing the whole body also proves that the challenge is the only field sent.
  EXPECT_EQ(requests()[1].body, R"({"challenge":")" + challenge + R"("})");
  EXPECT_EQ(keys::from_b64url(challenge).value().size(), 32U);
  // The code needs the new device's key, which the session doesn't show yet.
  EXPECT_FALSE(request->code);
  EXPECT_FALSE(request->link_key);
  EXPECT_FALSE(request->elsewhere);
  EXPECT_EQ(request->session, kSession);
  EXPECT_EQ(request->device, "d2");
  EXPECT_EQ(request->created_at, "2026-12-13T10:00:00Z");
  EXPECT_EQ(request->browser, "Firefox");
  EXPECT_EQ(request->os, "Linux");
  EXPECT_FALSE(request->city);
}

// Two lookups are needed: the first fixes the commitment and the challenge, the second sees the
// key and nonce and checks them against that commitment.
TEST_F(LinkRequestTest, ARevealedKeyThatMatchesItsCommitmentGivesTheCode) {
  const std::string challenge = claim(pending_session(device.commitment())).second;
  script(json::to_json(revealed(challenge, device.pair.public_key, device.nonce, device.commitment())));
  const Result<LinkRequest> request = run(account.link_request(kSession));
  ASSERT_TRUE(request.has_value()) << request.error();
  // The code is computed from the session id, the key and the decoded challenge bytes, not the
  // base64url text; the nonce serves the commitment only.
  EXPECT_EQ(request->code, link_code_v2(kSession, device.pair.public_key, keys::from_b64url(challenge).value()));
  EXPECT_EQ(request->link_key, device.pair.public_key);
  EXPECT_FALSE(request->elsewhere);
  // Three requests come from the claim and one from this lookup, which makes four; a second claim
  // would add a POST and another read.
  EXPECT_EQ(requests().size(), 4U) << "a session this device holds is not claimed again";
}

// The commitment is fixed before the challenge is drawn, so only a fresh claim gives a new code:
// claim afresh until a code below 100000 comes (one claim in ten does; 300 claims all missing is a
// chance of about 1e-14).
TEST_F(LinkRequestTest, TheCodeKeepsItsLeadingZeros) {
  bool seen = false;
  for (int attempt = 0; attempt < 300 && !seen; ++attempt) {
    // A new account per attempt, because one whose claim was taken never claims the same session
    // again and so would keep its first challenge.
    testing::AccountFixture fresh;
    async::testing::TestLoop fresh_loop;
    auto& fake = fresh.transport->fake();
    // Two answers are queued for three requests, which leaves the last read open until the code
    // for this challenge has been worked out.
    fake.script(async::testing::HttpAnswer{200, json::to_json(pending_session(device.commitment()))});
    fake.script(async::testing::HttpAnswer{200, R"({"accepted":true})"});
    auto claim = fresh_loop.spawn(fresh.account.link_request(kSession));
    fresh_loop.run_until_idle();  // waits for the session read after the claim
    const auto sent = fake.requests();
    ASSERT_EQ(sent.size(), 3U);
    const std::string challenge_text = body_text(sent[1], "challenge");
    const std::string expected =
        link_code_v2(kSession, device.pair.public_key, keys::from_b64url(challenge_text).value());
    // An attempt with another first digit is given up with its last read unanswered; the account
    // and loop of that attempt go away with the scope.
    if (expected.front() != '0') continue;
    seen = true;
    LinkSession shown = pending_session(device.commitment());
    shown.challenge = challenge_text;
    shown.public_key = keys::to_b64url(device.pair.public_key);
    shown.nonce = keys::to_b64url(device.nonce);
    // Answers the read that has been waiting; the assertion fails if no request was open.
    ASSERT_TRUE(fake.answer_next(async::testing::HttpAnswer{200, json::to_json(shown)}));
    fresh_loop.run_until_idle();
    ASSERT_TRUE(claim.ready());
    const Result<LinkRequest> request = claim.take().value();
    ASSERT_TRUE(request.has_value()) << request.error();
    EXPECT_EQ(request->code, expected);
    // A code such as 012345 must stay six characters; passing through a number would leave 12345.
    EXPECT_EQ(request->code->size(), 6U);
  }
  // Without this, a run in which no attempt met a leading zero would pass having checked nothing.
  EXPECT_TRUE(seen);
}

// Sessions this device has no part in: nothing to approve, and nothing is checked or posted.
TEST_F(LinkRequestTest, ASessionAnsweredElsewhereShowsNothingToApprove) {
  struct Case {
    const char* name;
    LinkSession shown;
  };
  // The commitment can't fit the key shown, so a check of this reveal would end in a refusal. The
  // successful result expected below shows that another device's reveal is left alone.
  LinkSession claimed_by_other = pending_session("not the commitment");
  claimed_by_other.challenge = keys::to_b64url(crypto::Bytes(32, 9));
  claimed_by_other.public_key = keys::to_b64url(device.pair.public_key);
  claimed_by_other.nonce = keys::to_b64url(device.nonce);
  LinkSession approved = pending_session();
  approved.status = "approved";
  LinkSession odd_status = pending_session();
  // Differs from "pending" only in its capital letter: the status is compared exactly, and a value
  // that isn't known counts as not open for approval.
  odd_status.status = "Pending";
  const std::vector<Case> cases = {
      {"another device's challenge, revealed, bad commitment", claimed_by_other},
      {"approved, never claimed here", approved},
      {"a status that is not exactly pending", odd_status},
  };
  for (const Case& c : cases) {
    // Each case gets its own account, so no claim or count of refusals carries over from the case
    // before.
    testing::AccountFixture fresh;
    async::testing::TestLoop fresh_loop;
    fresh.transport->fake().script(async::testing::HttpAnswer{200, json::to_json(c.shown)});
    auto future = fresh_loop.spawn(fresh.account.link_request(kSession));
    fresh_loop.run_until_idle();
    ASSERT_TRUE(future.ready()) << c.name;
    const Result<LinkRequest> request = future.take().value();
    ASSERT_TRUE(request.has_value()) << c.name << ": " << request.error();
    EXPECT_TRUE(request->elsewhere) << c.name;
    EXPECT_FALSE(request->code) << c.name;
    EXPECT_FALSE(request->link_key) << c.name;
    // The single request is the read; a claim would have added a POST.
    EXPECT_EQ(fresh.transport->fake().requests().size(), 1U) << c.name;
  }
}

// The commitment shown is still the claimed one, so the refusal can only come from checking the
// key against it.
TEST_F(LinkRequestTest, AKeyOtherThanTheCommittedOneIsRefused) {
  const std::string challenge = claim(pending_session(device.commitment())).second;
  crypto::Bytes other = device.pair.public_key;
  // One flipped bit in one byte is enough to break the match; the key keeps its length and still
  // decodes.
  other[100] ^= 1;
  script(json::to_json(revealed(challenge, other, device.nonce, device.commitment())));
  const Result<LinkRequest> request = run(account.link_request(kSession));
  ASSERT_FALSE(request.has_value());
  EXPECT_EQ(request.error(),
            refused("This sign-in request doesn't check out. Don't approve it; choose This wasn't me."));
}

// A service that sees the challenge can grind a key pair of its own whose digits equal the new
// device's and show it beside a commitment it made for it. The reveal is checked against the
// commitment the session showed when this device claimed it, so any replaced commitment is refused.
TEST_F(LinkRequestTest, ACommitmentReplacedAfterTheClaimIsRefused) {
  // From here on the account holds device.commitment() as the one this session was claimed under.
  const std::string challenge = claim(pending_session(device.commitment())).second;
  const NewDeviceKey service_key = NewDeviceKey::make();
  struct Case {
    const char* name;
    LinkSession shown;
  };
  // The first case is consistent in itself, key and nonce fitting the commitment beside them, so a
  // check against the shown commitment alone would let it through. In the second the key fits the
  // claimed commitment and only the shown one differs, which is refused as well.
  const std::vector<Case> cases = {
      {"another key under a commitment of its own",
       revealed(challenge, service_key.pair.public_key, service_key.nonce, service_key.commitment())},
      {"the committed key under a replaced commitment",
       revealed(challenge, device.pair.public_key, device.nonce, service_key.commitment())},
  };
  for (const Case& c : cases) {
    script(json::to_json(c.shown));
    const Result<LinkRequest> request = run(account.link_request(kSession));
    ASSERT_FALSE(request.has_value()) << c.name;
    EXPECT_EQ(request.error(),
              refused("This sign-in request doesn't check out. Don't approve it; choose This wasn't me."))
        << c.name;
  }

  // The claim stays: the new device's own reveal still gives the code.
  script(json::to_json(revealed(challenge, device.pair.public_key, device.nonce, device.commitment())));
  // Two refusals came before this lookup, and neither dropped the claim or changed the remembered
  // commitment.
  const Result<LinkRequest> honest = run(account.link_request(kSession));
  ASSERT_TRUE(honest.has_value()) << honest.error();
  EXPECT_EQ(honest->code, link_code_v2(kSession, device.pair.public_key, keys::from_b64url(challenge).value()));
  EXPECT_EQ(honest->link_key, device.pair.public_key);
}

// Text that can't be decoded gives a state error naming the field, unlike a key that decodes but
// doesn't fit, which gives the refusal meant for the user.
TEST_F(LinkRequestTest, ARevealThatIsNotBase64urlIsAStateError) {
  const std::string challenge = claim(pending_session()).second;
  LinkSession bad_key = revealed(challenge, device.pair.public_key, device.nonce, "commitment");
  // The plus and the slash belong to the ordinary base64 alphabet; base64url has the minus and the
  // underscore in their place.
  bad_key.public_key = "a+b/";
  LinkSession bad_nonce = revealed(challenge, device.pair.public_key, device.nonce, "commitment");
  bad_nonce.nonce = "not base64url!";
  script(json::to_json(bad_key));
  EXPECT_EQ(run(account.link_request(kSession)).error(), AccountError::state("link key isn't base64url"));
  script(json::to_json(bad_nonce));
  EXPECT_EQ(run(account.link_request(kSession)).error(), AccountError::state("nonce isn't base64url"));
}

// A service that keeps refusing claims without showing anyone's challenge is asked three times,
// then the request counts as answered elsewhere, in this lookup and the next.
TEST_F(LinkRequestTest, RefusedClaimsAreBoundedToThreeTries) {
  // Each round is a read that shows no challenge and a claim that is turned down. The read queued
  // after the loop is the one that follows the third refusal, so the lookup makes 3 x 2 + 1 = 7
  // requests.
  for (int i = 0; i < 3; ++i) {
    script(json::to_json(pending_session()));
    script(R"({"accepted":false})");
  }
  script(json::to_json(pending_session()));
  const Result<LinkRequest> request = run(account.link_request(kSession));
  ASSERT_TRUE(request.has_value()) << request.error();
  EXPECT_TRUE(request->elsewhere);
  EXPECT_FALSE(request->code);
  const std::vector<std::string> expected = {
      "GET /link-sessions/link-session-0001", "POST /link-sessions/link-session-0001/challenge",
      "GET /link-sessions/link-session-0001", "POST /link-sessions/link-session-0001/challenge",
      "GET /link-sessions/link-session-0001", "POST /link-sessions/link-session-0001/challenge",
      "GET /link-sessions/link-session-0001"};
  EXPECT_EQ(paths(), expected);

  // The bound holds across lookups: the next one claims nothing.
  script(json::to_json(pending_session()));
  // Only a read is queued and only one request is added, 8 in all: the refusals are remembered by
  // the account and not by the single call.
  EXPECT_TRUE(run(account.link_request(kSession)).value().elsewhere);
  EXPECT_EQ(requests().size(), expected.size() + 1);
}

// Once the service took this device's claim, the session is this device's for good: shown again
// unclaimed, or under another commitment than the one claimed, it is refused and never claimed
// again (each claim would give a service new digits to try a key of its own against).
TEST_F(LinkRequestTest, ASessionWhoseClaimWasTakenIsNeverClaimedAgain) {
  // The outcome expected for each altered session below. It is an error and not `elsewhere`,
  // because the account knows the session was its own.
  const AccountError does_not_check_out =
      refused("This sign-in request doesn't check out. Don't approve it; choose This wasn't me.");
  const std::string challenge = claim(pending_session(device.commitment())).second;
  const LinkSession honest = revealed(challenge, device.pair.public_key, device.nonce, device.commitment());
  script(json::to_json(honest));
  // Kept for the approval further down, which needs the code and the link key found here.
  const LinkRequest shown = run(account.link_request(kSession)).value();
  ASSERT_TRUE(shown.code);

  const NewDeviceKey service_key = NewDeviceKey::make();
  // Carries this device's challenge but no key or nonce, so the changed commitment must be noticed
  // before there is a reveal to check.
  LinkSession replaced = pending_session(service_key.commitment());
  replaced.challenge = challenge;
  struct Case {
    const char* name;
    LinkSession shown;
  };
  // The middle case has the right commitment and still fails: a claim that was taken can't
  // disappear from the session again, whatever else is shown.
  const std::vector<Case> cases = {
      {"unclaimed under a commitment of the service's", pending_session(service_key.commitment())},
      {"unclaimed under the same commitment", pending_session(device.commitment())},
      {"this device's claim under another commitment, before a reveal", replaced},
  };
  for (const Case& c : cases) {
    // Counted afresh for each case, since all of them share one account and its growing list of
    // requests.
    const std::size_t sent = requests().size();
    script(json::to_json(c.shown));
    EXPECT_EQ(run(account.link_request(kSession)), std::unexpected(does_not_check_out)) << c.name;
    EXPECT_EQ(requests().size(), sent + 1) << c.name << ": only read";
  }

  // Approved: its claim is done with, and the session still never goes back to nobody's.
  ASSERT_TRUE(account.set_personal(keys::new_personal_key(1, true).value()).has_value());
  script("{}");
  ASSERT_TRUE(run(account.approve_link(shown, "approval")).has_value());
  script(json::to_json(pending_session(service_key.commitment())));
  // That the claim was taken is remembered beyond the approval that drops the claim itself.
  // Otherwise this unclaimed session would look new and be claimed again.
  EXPECT_EQ(run(account.link_request(kSession)), std::unexpected(does_not_check_out));
  EXPECT_EQ(last_request().method, "GET");
}

// After a refusal the session is read again before another try. Here that read shows a challenge
// of some other device, so the lookup ends after GET, POST, GET and leaves its remaining tries
// unused.
TEST_F(LinkRequestTest, ARefusedClaimThenAnotherDevicesChallengeIsAnsweredElsewhere) {
  LinkSession taken = pending_session();
  taken.challenge = keys::to_b64url(crypto::Bytes(32, 5));
  script(json::to_json(pending_session()));
  script(R"({"accepted":false})");
  script(json::to_json(taken));
  const Result<LinkRequest> request = run(account.link_request(kSession));
  ASSERT_TRUE(request.has_value()) << request.error();
  EXPECT_TRUE(request->elsewhere);
  EXPECT_EQ(requests().size(), 3U);
}

// Covers a failure at the first read and at the claim, each once as an HTTP error and once as an
// answer that came through but can't be read.
TEST_F(LinkRequestTest, FailedAnswersEndTheCall) {
  struct Case {
    const char* name;
    std::vector<async::testing::HttpAnswer> answers;
    AccountError error;
  };
  const std::string pending = json::to_json(pending_session());
  // The state errors are given without text, since only their kind and the start of their message
  // are compared. The 500 has an empty body and so gets the general message with the status in it,
  // while the 404 passes on the service's own words.
  const std::vector<Case> cases = {
      {"session gone", {{404, R"({"message":"No such request."})"}}, AccountError::http(404, "No such request.")},
      {"session unreadable", {{200, R"({"session":"x"})"}}, AccountError::state("")},
      {"claim failed", {{200, pending}, {500, ""}}, AccountError::http(500, "request failed (500)")},
      {"claim unreadable", {{200, pending}, {200, R"({"accepted":"yes"})"}}, AccountError::state("")},
  };
  for (const Case& c : cases) {
    testing::AccountFixture fresh;
    async::testing::TestLoop fresh_loop;
    // The answers are used in the order queued, one per request.
    for (const auto& answer : c.answers) fresh.transport->fake().script(answer);
    auto future = fresh_loop.spawn(fresh.account.link_request(kSession));
    fresh_loop.run_until_idle();
    ASSERT_TRUE(future.ready()) << c.name;
    const Result<LinkRequest> request = future.take().value();
    ASSERT_FALSE(request.has_value()) << c.name;
    EXPECT_EQ(request.error().kind(), c.error.kind()) << c.name << ": " << request.error();
    // HTTP errors must match in full, status and message; for unreadable answers the wording after
    // the prefix is left open.
    if (c.error.kind() == AccountError::Kind::Http) {
      EXPECT_EQ(request.error(), c.error) << c.name;
    } else {
      EXPECT_TRUE(request.error().message().starts_with("unexpected answer: ")) << c.name << ": " << request.error();
    }
  }
}

// An answer about another session is refused wherever it comes: nothing is claimed for it and no
// code is computed from it.
TEST_F(LinkRequestTest, AnAnswerAboutAnotherSessionIsRefused) {
  const AccountError other_session = AccountError::state("unexpected answer: another link session");
  // Everything but the id is in order, so the id alone decides the refusals below.
  LinkSession other = pending_session(device.commitment());
  other.session = "link-session-0002";

  script(json::to_json(other));
  const Result<LinkRequest> first = run(account.link_request(kSession));
  ASSERT_FALSE(first.has_value());
  EXPECT_EQ(first.error(), other_session);
  EXPECT_EQ(requests().size(), 1U) << "not claimed";

  // Claimed here, then shown as another session, with this device's challenge and a revealed key.
  const auto [after_claim, challenge] = claim(other);
  ASSERT_FALSE(after_claim.has_value());
  EXPECT_EQ(after_claim.error(), other_session);
  // Challenge, key, nonce and commitment all fit the claim; without the check of the id this
  // answer would yield a code.
  LinkSession shown = revealed(challenge, device.pair.public_key, device.nonce, device.commitment());
  shown.session = other.session;
  script(json::to_json(shown));
  const Result<LinkRequest> revealed_other = run(account.link_request(kSession));
  ASSERT_FALSE(revealed_other.has_value());
  EXPECT_EQ(revealed_other.error(), other_session);

  // The same answer under the session asked for gives the code.
  shown.session = kSession;
  script(json::to_json(shown));
  EXPECT_TRUE(run(account.link_request(kSession)).value().code.has_value());
}

// Session ids go into request paths as they are, so only ids of the link session form are sent.
TEST_F(LinkRequestTest, ASessionIdThatCouldNameAnotherPathIsRefusedBeforeAnyRequest) {
  // Covers the empty id, dots and slashes, characters that would begin a query or a fragment, a
  // space, an id that is too short and one of 81 characters, a single one over the limit.
  const std::vector<std::string> refused_ids = {
      "",           ".",         "..",        "../../account",     "short", "abc/defgh", "abcdefgh?x=1",
      "abcdefgh#x", "abc defgh", "abcd.efgh", std::string(81, 'a')};
  for (const std::string& id : refused_ids) {
    EXPECT_EQ(run(account.link_request(id)).error(), AccountError::state("link session id isn't valid")) << id;
  }
  EXPECT_TRUE(requests().empty());

  // Eight characters that bring in lower and upper case, digits, minus and underscore, then 72
  // more: 80 is the longest id accepted.
  const std::string valid = "aZ09-_xy" + std::string(72, 'q');  // 80 characters, sent unchanged
  script(R"({"message":"gone"})", 410);
  // Getting the service's 410 back proves that the id passed the check and the request was really
  // sent.
  EXPECT_EQ(run(account.link_request(valid)).error(), AccountError::http(410, "gone"));
  EXPECT_EQ(last_request().path, "/link-sessions/" + valid);
}

// Approvals start from a request filled in by hand instead of one found by link_request, so
// approve_link is tested apart from claiming. The account is linked first, as its personal key is
// what an approval hands over.
class ApproveLinkTest : public testing::LinkFixture {
 protected:
  // Assertions that end the test early need a void function, so the key is made here and not in a
  // member initializer. `personal` stays in the fixture to be compared with what the new device
  // unseals.
  void SetUp() override {
    auto key = keys::new_personal_key(1, true);
    ASSERT_TRUE(key.has_value());
    personal = std::move(*key);
    ASSERT_TRUE(account.set_personal(personal).has_value());
    request.session = kSession;
    request.device = "d2";
    // Not computed from the key below: approve_link needs a code to be there but doesn't work it
    // out again.
    request.code = "012345";
    request.link_key = device.pair.public_key;
  }

  // The pins that went with an approval, opened as the new device opens them.
  std::string opened_pins(const std::string& pins_text) {
    const crypto::Bytes sealed = keys::from_b64url(pins_text).value();
    // The key for the pins comes from the personal private key and the session id, so the new
    // device must open the sealed personal key before it can read the pins.
    const crypto::SecretBytes key = account.pins_key(personal.private_key.view(), kSession).value();
    // The associated data must equal what was used for sealing, part by part and in this order;
    // pins sealed for another session or organization don't open.
    const crypto::Bytes aad = keys::frame({"corvane-chat link pins v2", "corvane", "org-1", kSession});
    const crypto::SecretBytes plaintext = keys::aead_open(key.view(), aad, sealed).value();
    return std::string(json::as_text(plaintext.view()));
  }

  keys::PersonalKey personal;
  NewDeviceKey device = NewDeviceKey::make();
  // Complete and approvable as SetUp leaves it; tests of refusals copy it and spoil one thing at a
  // time.
  LinkRequest request;
};

// Follows an approval to its far end: the two sealed texts are taken from the request sent and
// opened with the new device's private key and the personal key.
TEST_F(ApproveLinkTest, SendsThePersonalKeyAndThePinsSealedToTheLinkKey) {
  const testing::MemberKey bob = testing::MemberKey::make("bob", 1);
  // Verifying bob for the first time pins his keys, and that pin should appear among the members
  // sent.
  ASSERT_TRUE(account.verified_member(bob.published()).value());
  // The organization's pin is written straight to the store. Its version 3 differs from bob's 1,
  // so mixed up versions would show.
  ASSERT_TRUE(put_json(*store, account.org_pin_key(), OrgPin{3, "orgkey"}).has_value());
  script("{}");

  ASSERT_TRUE(run(account.approve_link(request, "approval")).has_value());
  const auto sent = last_request();
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.path, "/link-sessions/link-session-0001/approve");
  const std::string sealed = body_text(sent, "sealed");
  const std::string pins = body_text(sent, "pins");
  // The two sealed texts are put in as they were sent, so this fixes the other fields, their order
  // and that nothing else is in the body.
  EXPECT_EQ(sent.body,
            R"({"method":"approval","personalVersion":1,"pins":")" + pins + R"(","sealed":")" + sealed + R"("})");

  // Opening takes the link key pair and the session id, which ties the sealed personal key to this
  // one link.
  const auto opened = keys::open_link(device.pair.private_key.view(), device.pair.public_key, kSession,
                                      keys::from_b64url(sealed).value());
  ASSERT_TRUE(opened.has_value());
  EXPECT_EQ(*opened, personal);
  EXPECT_EQ(opened_pins(pins), R"({"members":{"bob":{"publicKey":")" + bob.public_key() + R"(","signingKey":")" +
                                   bob.signing_key() +
                                   R"(","version":1}},"orgRecovery":{"publicKey":"orgkey","version":3}})");
}

// Calls seal_pins directly, without a request. Having nothing pinned still gives both fields, an
// empty object and a null, so the new device reads one shape in either case.
TEST_F(ApproveLinkTest, WithNoPinsTheSealedPinsAreEmpty) {
  const crypto::Bytes sealed = account.seal_pins(personal, kSession).value();
  EXPECT_EQ(opened_pins(keys::to_b64url(sealed)), R"({"members":{},"orgRecovery":null})");
}

TEST_F(ApproveLinkTest, OnlyTheExactMethodQrIsSentAsQr) {
  // Each pair is the method passed in and the one expected in the body; other case, a trailing
  // space or no text at all fall back to "approval" and are not refused.
  const std::vector<std::pair<std::string, std::string>> cases = {{"qr", "qr"},       {"QR", "approval"},
                                                                  {"Qr", "approval"}, {"approval", "approval"},
                                                                  {"", "approval"},   {"qr ", "approval"}};
  for (const auto& [method, sent] : cases) {
    script("{}");
    // The same request is approved six times over: approve_link doesn't depend on a claim held by
    // this account.
    ASSERT_TRUE(run(account.approve_link(request, method)).has_value()) << method;
    EXPECT_EQ(body_text(last_request(), "method"), sent) << method;
  }
}

// Four ways an approval can't go ahead: no key revealed, a key of another form, a session id that
// doesn't fit a path, and an account with no personal key.
TEST_F(ApproveLinkTest, RefusalsComeBeforeAnythingIsSealedOrSent) {
  LinkRequest unrevealed = request;
  unrevealed.code.reset();
  unrevealed.link_key.reset();
  LinkRequest classic = request;
  // A key of 32 bytes is not the form a v2 link uses; the user is told that the other device needs
  // a newer app.
  classic.link_key = crypto::Bytes(32, 1);
  LinkRequest bad_session = request;
  bad_session.session = "../devices";
  EXPECT_EQ(run(account.approve_link(unrevealed, "approval")).error(),
            refused("Wait for the new device to show its number first."));
  EXPECT_EQ(run(account.approve_link(classic, "qr")).error(),
            refused("That device needs the latest app to be linked."));
  EXPECT_EQ(run(account.approve_link(bad_session, "approval")).error(),
            AccountError::state("link session id isn't valid"));

  testing::AccountFixture unlinked;  // holds no personal key
  async::testing::TestLoop unlinked_loop;
  auto future = unlinked_loop.spawn(unlinked.account.approve_link(request, "approval"));
  unlinked_loop.run_until_idle();
  ASSERT_TRUE(future.ready());
  EXPECT_EQ(future.take().value().error(), refused("This device is not linked itself."));

  // Both accounts have a transport of their own, so both must be seen to have sent nothing.
  EXPECT_TRUE(requests().empty());
  EXPECT_TRUE(unlinked.transport->fake().requests().empty());
}

TEST_F(ApproveLinkTest, AFailedApprovalIsReported) {
  // The message is taken from the "error" field here, where other answers in these tests carry it
  // in "message".
  script(R"({"error":"already answered"})", 409);
  EXPECT_EQ(run(account.approve_link(request, "approval")).error(), AccountError::http(409, "already answered"));
  // An empty body is not taken for success: the answer has to be readable before the approval
  // counts as done.
  script("");
  const Result<void> empty = run(account.approve_link(request, "approval"));
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(empty.error().kind(), AccountError::Kind::State);
  EXPECT_TRUE(empty.error().message().starts_with("unexpected answer: ")) << empty.error();
}

// The claim lives from the accepted challenge until an approval went through: after a failed
// approval the request is still this device's, after a successful one it no longer is.
TEST_F(ApproveLinkTest, TheClaimIsDroppedOnlyWhenTheApprovalWentThrough) {
  // Claims the session step by step, as the challenge must be read from the request before the
  // answer showing it can be built.
  auto future = loop.spawn(account.link_request(kSession));
  loop.run_until_idle();
  reply(json::to_json(pending_session(device.commitment())));
  const std::string challenge = body_text(last_request(), "challenge");
  reply(R"({"accepted":true})");
  LinkSession shown = pending_session(device.commitment());
  shown.challenge = challenge;
  shown.public_key = keys::to_b64url(device.pair.public_key);
  shown.nonce = keys::to_b64url(device.nonce);
  reply(json::to_json(shown));
  ASSERT_TRUE(future.ready());
  const LinkRequest claimed = future.take().value().value();
  ASSERT_TRUE(claimed.code);

  // The new device may not have been approved, so the claim has to survive for another try.
  script("", 502);
  EXPECT_FALSE(run(account.approve_link(claimed, "approval")).has_value());
  script(json::to_json(shown));
  EXPECT_TRUE(run(account.link_request(kSession)).value().code) << "still this device's request";

  script("{}");
  ASSERT_TRUE(run(account.approve_link(claimed, "approval")).has_value());
  // The very answer that gave a code after the failed approval now counts as answered elsewhere,
  // since the account no longer holds the challenge it shows.
  script(json::to_json(shown));
  EXPECT_TRUE(run(account.link_request(kSession)).value().elsewhere);
}

}  // namespace
}  // namespace corvane::account
