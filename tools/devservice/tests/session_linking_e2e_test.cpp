// Linking a person's devices through the session: by the six digits, by the QR code and by the
// recovery key, with what each refuses and what it leaves in place.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crypto/random.h"
#include "keys/base64.h"
#include "keys/link_texts.h"
#include "keys/recovery_key.h"
#include "session/tests/session_fixture.h"

namespace corvane::devservice::testing {
namespace {

using Kind = ffi_types::NativeError::Kind;
using session::ChatSession;
using session::testing::native;
using session::testing::SessionDevice;
using session::testing::SessionOnService;

// Fixture for linking one of alice's devices through another. The existing device looks at
// requests and answers them, and the fresh one starts and polls them. The helpers run each
// coroutine to its end on the test loop. On an error they record a failure and return a default,
// so the test carries on to its next check.
class SessionLinkingTest : public ::testing::Test, protected SessionOnService {
 protected:
  // Members are initialised in declaration order after the bases, so the service side is ready
  // when connected is called, and the existing device connects before the fresh one.
  SessionDevice& existing = connected("alice");
  SessionDevice& fresh = connected("alice");

  std::string start(const SessionDevice& device) {
    auto started = run(ChatSession::start_link(device.session));
    EXPECT_TRUE(started) << (started ? "" : started.error().reason);
    return started ? started->session : std::string();
  }
  // Reads the request as the existing device. The read also leaves a prompt in that session, which
  // approve needs, so several tests call this only for its effect and drop the result.
  ffi_types::LinkPrompt look(const std::string& session) {
    auto prompt = run(ChatSession::link_request(existing.session, session));
    EXPECT_TRUE(prompt) << (prompt ? "" : prompt.error().reason);
    return prompt ? *prompt : ffi_types::LinkPrompt{};
  }
  // Polls as the new device. The digit link takes a look, a poll and a second look: the first look
  // claims the request, the poll lets the new device reveal its key, and only then does a look
  // carry the digits.
  ffi_types::LinkState poll(const SessionDevice& device) {
    auto state = run(ChatSession::check_link(device.session));
    EXPECT_TRUE(state) << (state ? "" : state.error().reason);
    return state ? *state : ffi_types::LinkState::Waiting;
  }
  // A running total of GETs for this session. Tests compare it with an earlier value or use a
  // session of their own.
  std::size_t session_reads(const std::string& session) { return service().count("GET", "/link-sessions/" + session); }
  // The digits the new device shows, which the person compares with the prompt's.
  static std::string shown(const SessionDevice& device) { return device.session->link_digits().value_or(""); }
  // Returns the result unchecked, unlike the helpers above, because many tests expect a refusal
  // and compare its exact error.
  session::SessionResult<void> approve(const std::string& session, const std::string& code) {
    return run(ChatSession::approve_link(existing.session, session, code));
  }
};

TEST_F(SessionLinkingTest, ANewDeviceLinksByTheSixDigitsOnce) {
  const std::size_t before = request_count();
  EXPECT_EQ(poll(fresh), ffi_types::LinkState::Waiting);
  EXPECT_EQ(request_count(), before) << "nothing is pending, so nothing is asked";

  const std::string session = start(fresh);
  const ffi_types::LinkPrompt claimed = look(session);
  EXPECT_EQ(claimed.device, fresh.id());
  // The existing device has claimed the request, but the new device has not polled since, so there
  // are no digits to compare yet.
  EXPECT_FALSE(claimed.code.has_value());
  EXPECT_FALSE(claimed.elsewhere);
  // The state is still Waiting, yet this poll matters: after it the new device has digits to show,
  // and the next look finds the same ones.
  EXPECT_EQ(poll(fresh), ffi_types::LinkState::Waiting);
  ASSERT_TRUE(fresh.session->link_digits().has_value());
  EXPECT_EQ(look(session).code, fresh.session->link_digits());

  ASSERT_TRUE(approve(session, shown(fresh)));
  EXPECT_EQ(poll(fresh), ffi_types::LinkState::Linked);
  EXPECT_EQ(fresh.account().personal().value(), existing.account().personal().value());
  EXPECT_FALSE(fresh.session->link_digits().has_value());
  // The approval used the prompt up: a second one is refused before anything is sent.
  const std::size_t after = request_count();
  // The digits were dropped on linking, so the code passed here is empty. The reason is still the
  // missing prompt, which shows that the prompt is checked before the code.
  EXPECT_EQ(approve(session, shown(fresh)).error(), native(Kind::State, "Look at the request first."));
  EXPECT_EQ(request_count(), after);
}

TEST_F(SessionLinkingTest, AnApprovalNeedsAPromptAndMayBeRetriedWithIt) {
  const std::string session = start(fresh);
  const std::size_t before = request_count();
  EXPECT_EQ(approve(session, shown(fresh)).error(), native(Kind::State, "Look at the request first."));
  EXPECT_EQ(request_count(), before);

  // Look, poll, look again: the approval below needs a prompt that already carries digits.
  look(session);
  poll(fresh);
  ASSERT_TRUE(look(session).code.has_value());
  const std::string approve_path = "/link-sessions/" + session + "/approve";
  // The injected 503 answers one approval only, so the retry reaches the service's own handling.
  service().fail_next(approve_path, 503, R"({"message":"try later"})");
  EXPECT_EQ(approve(session, shown(fresh)).error(), native(Kind::Http, "try later", 503));
  // Counted after the failed attempt, so an approval that read the session again would raise the
  // number. A failed send keeps the prompt, while a successful one uses it up.
  const std::size_t reads = session_reads(session);
  ASSERT_TRUE(approve(session, shown(fresh)));
  EXPECT_EQ(session_reads(session), reads) << "the retry used the prompt as it was";
  EXPECT_EQ(poll(fresh), ffi_types::LinkState::Linked);
}

// The approval stands for the digits the person compared: when the request last looked at shows
// other digits (a later read put another key under the session), nothing is sealed or sent.
TEST_F(SessionLinkingTest, AnApprovalOfOtherDigitsThanTheRequestsIsRefused) {
  const std::string session = start(fresh);
  look(session);
  poll(fresh);
  const std::string digits = shown(fresh);
  ASSERT_EQ(look(session).code, digits);
  const std::string approve_path = "/link-sessions/" + session + "/approve";
  std::string other = digits;
  // Changes the last digit and keeps the length: 123456 becomes 123450, and 123450 becomes 123451.
  // The result differs from the real digits whatever they end in.
  other.back() = other.back() == '0' ? '1' : '0';
  // A wrong digit, no digits, and the right digits with a space, as in "123 456". The last is
  // refused too, so the code must match exactly, with no spaces taken out.
  for (const std::string& code : {other, std::string(), digits.substr(0, 3) + " " + digits.substr(3)}) {
    EXPECT_EQ(approve(session, code).error(),
              native(Kind::Refused,
                     "The numbers of this request changed. Compare them again on both devices before approving."))
        << code;
  }
  EXPECT_EQ(service().count("POST", approve_path), 0U);
  // The prompt stays: the digits compared are approved.
  ASSERT_TRUE(approve(session, digits));
  EXPECT_EQ(poll(fresh), ffi_types::LinkState::Linked);
}

// A device follows one link at a time: a new start replaces the one before, and later polls serve
// only the newer session.
TEST_F(SessionLinkingTest, ASecondStartLeavesTheFirstSessionUnfinishable) {
  const std::string first = start(fresh);
  const std::string second = start(fresh);
  ASSERT_NE(first, second);
  // Both requests are claimed before the single poll, so a missing claim can't be why the first
  // one gets no digits.
  look(first);
  look(second);
  EXPECT_EQ(poll(fresh), ffi_types::LinkState::Waiting);
  // Only the second session's key was revealed: the first can never show digits or be approved.
  EXPECT_FALSE(look(first).code.has_value());
  // The code passed belongs to the second session. The refusal speaks of waiting, not of changed
  // numbers, because a prompt without digits is refused before any comparison.
  EXPECT_EQ(approve(first, shown(fresh)).error(),
            native(Kind::Refused, "Wait for the new device to show its number first."));
  EXPECT_EQ(look(second).code, fresh.session->link_digits());
  ASSERT_TRUE(approve(second, shown(fresh)));
  EXPECT_EQ(poll(fresh), ffi_types::LinkState::Linked);
}

// A start replaces the pending link only once its answer has been read in full. Neither an error
// status nor a 200 that can't be read may cost the person the request already on screen.
TEST_F(SessionLinkingTest, AFailedStartKeepsTheLinkBefore) {
  const std::string first = start(fresh);
  service().fail_next("/link-sessions", 429, R"({"error":"too many link requests"})");
  EXPECT_EQ(run(ChatSession::start_link(fresh.session)).error(), native(Kind::Http, "too many link requests", 429));
  // A successful status with nothing but an id. It must fail as an unexpected answer and must not
  // become a half-started link.
  service().fail_next("/link-sessions", 200, R"({"id":"link-session-0009"})");
  const auto unread = run(ChatSession::start_link(fresh.session));
  ASSERT_FALSE(unread);
  EXPECT_TRUE(unread.error().reason.starts_with("unexpected answer: ")) << unread.error().reason;
  look(first);
  poll(fresh);
  EXPECT_EQ(look(first).code, fresh.session->link_digits());
  ASSERT_TRUE(approve(first, shown(fresh)));
  EXPECT_EQ(poll(fresh), ffi_types::LinkState::Linked);
}

// Denying works from the session id alone, so a person can turn down a request without having
// looked at it.
TEST_F(SessionLinkingTest, DenyingNeedsNoPromptAndKeepsOne) {
  const std::string first = start(fresh);
  ASSERT_TRUE(run(ChatSession::deny_link(existing.session, first)));
  EXPECT_EQ(poll(fresh), ffi_types::LinkState::Denied);
  // Exactly one denial was sent, and its body is an empty JSON object, not an absent body.
  EXPECT_EQ(bodies("POST", "/link-sessions/" + first + "/deny"), (std::vector<std::optional<std::string>>{"{}"}));

  const std::string second = start(fresh);
  look(second);
  ASSERT_TRUE(run(ChatSession::deny_link(existing.session, second)));
  // The prompt is still there: the approval goes as far as the service, which has closed the link.
  const auto approved = approve(second, shown(fresh));
  ASSERT_FALSE(approved);
  EXPECT_NE(approved.error().reason, "Look at the request first.");
}

TEST_F(SessionLinkingTest, DenyingChecksTheIdAndReadsTheAnswer) {
  // The id becomes part of the request path, where a slash, dots or a question mark would lead to
  // another address. An id that is merely too short is refused as well, and none of them causes a
  // request.
  for (const std::string id : {"..", "a/b/c/d/e", "x?y=1234", "short", "link-session-0001/../x"}) {
    const std::size_t before = request_count();
    EXPECT_EQ(run(ChatSession::deny_link(existing.session, id)).error(),
              native(Kind::State, "link session id isn't valid"))
        << id;
    EXPECT_EQ(request_count(), before) << id;
  }
  struct Case {
    std::uint16_t status;
    std::string body;
    ffi_types::NativeError error;
  };
  // The reason comes from "message" if there is one, then from "error", and otherwise is a general
  // text with the status, as for an empty or HTML body.
  const std::vector<Case> cases = {
      {409, R"({"message":"already answered","error":"conflict"})", native(Kind::Http, "already answered", 409)},
      {404, R"({"error":"not found"})", native(Kind::Http, "not found", 404)},
      {500, "", native(Kind::Http, "request failed (500)", 500)},
      {500, "<html>", native(Kind::Http, "request failed (500)", 500)},
  };
  const std::string session = start(fresh);
  for (const Case& c : cases) {
    // The injected answer stands in for the service's own, so the session is still unanswered and
    // can be used again for the next case.
    service().fail_next("/link-sessions/" + session + "/deny", c.status, c.body);
    EXPECT_EQ(run(ChatSession::deny_link(existing.session, session)).error(), c.error) << c.body;
  }
  // A 200 has to carry a readable body, so an empty one is an error of kind State. A 204 succeeds
  // whatever its body holds, as the "[1]" below shows.
  service().fail_next("/link-sessions/" + session + "/deny", 200, "");
  const auto empty = run(ChatSession::deny_link(existing.session, session));
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().kind, Kind::State);
  EXPECT_TRUE(empty.error().reason.starts_with("unexpected answer: ")) << empty.error().reason;
  service().fail_next("/link-sessions/" + session + "/deny", 204, "[1]");
  EXPECT_TRUE(run(ChatSession::deny_link(existing.session, session)));
}

TEST_F(SessionLinkingTest, TheQrCodeApprovesOnlyItsOwnRevealedKey) {
  const auto started = run(ChatSession::start_link(fresh.session));
  ASSERT_TRUE(started);
  // The claim and the poll come first so that the new device's key is already revealed. The QR
  // approval can then compare keys at once and has no need to wait.
  look(started->session);
  poll(fresh);

  for (const std::string text : {"", "hello", "ckl2:short:abc", "https://example.com"}) {
    EXPECT_EQ(run(ChatSession::approve_from_qr(existing.session, text)).error(),
              native(Kind::Refused, "That isn't a Corvane Chat link code."))
        << text;
  }
  // A well-formed code with the right session id but random bytes for the key. It passes the
  // parsing that stopped the texts above and fails only when compared with the revealed key.
  const std::string other = keys::link_qr_v2(started->session, crypto::random_bytes(1216).view());
  EXPECT_EQ(run(ChatSession::approve_from_qr(existing.session, other)).error(),
            native(Kind::Refused, "That code is for a different request."));
  EXPECT_TRUE(bodies("POST", "/link-sessions/" + started->session + "/approve").empty());

  // Spaces before the code and a line break after it are ignored, as scanned or pasted text may
  // bring them along.
  auto prompt = run(ChatSession::approve_from_qr(existing.session, "  " + started->qr + "\n"));
  ASSERT_TRUE(prompt) << prompt.error().reason;
  EXPECT_EQ(prompt->session, started->session);
  // The QR route returns the prompt with its digits, so the person can still see that both devices
  // show the same number.
  EXPECT_EQ(prompt->code, fresh.session->link_digits());
  const auto approvals = bodies("POST", "/link-sessions/" + started->session + "/approve");
  ASSERT_EQ(approvals.size(), 1U);
  EXPECT_NE(approvals[0]->find(R"("method":"qr")"), std::string::npos);
  EXPECT_EQ(poll(fresh), ffi_types::LinkState::Linked);
}

TEST_F(SessionLinkingTest, TheQrCodeGivesWayToAnotherDevice) {
  SessionDevice& third = connected("alice");
  const auto started = run(ChatSession::start_link(fresh.session));
  ASSERT_TRUE(started);
  // The third device looks first and so claims the request. The existing device then can't approve
  // it, even with the genuine code.
  ASSERT_TRUE(run(ChatSession::link_request(third.session, started->session)));
  EXPECT_EQ(run(ChatSession::approve_from_qr(existing.session, started->qr)).error(),
            native(Kind::Refused, "Another of your devices is answering this request."));
}

TEST_F(SessionLinkingTest, TheQrCodeAsksOnceASecondThirtyTimesAtMost) {
  // The wait ends after 30 reads even when the host clock does not move.
  for (const bool clock_moves : {true, false}) {
    SCOPED_TRACE(clock_moves ? "the clock moves" : "the clock stands still");
    // Each pass starts a link of its own, so its count of reads begins at zero. The new device
    // never polls here, so its key is never revealed and the approval has to wait.
    const auto started = run(ChatSession::start_link(fresh.session));
    ASSERT_TRUE(started);
    // Spawned and not run to its end, because the approval sleeps between reads and the test has
    // to move those sleeps forward itself.
    auto approving = loop.spawn(ChatSession::approve_from_qr(existing.session, started->qr));
    int seconds = 0;
    // Running until idle brings the approval to its next sleep. The limit of 100 ends the test if
    // the wait never does.
    for (loop.run_until_idle(); !approving.ready() && seconds < 100; loop.run_until_idle()) {
      if (clock_moves) test.clock().advance_clock(1000);
      // Exactly one sleeper wakes for each second, so the approval neither sleeps for longer nor
      // leaves a second timer behind.
      ASSERT_EQ(test.clock().advance_sleeps(1000), 1U);
      ++seconds;
    }
    ASSERT_TRUE(approving.ready());
    EXPECT_EQ(approving.take().value().error(), native(Kind::Refused, "The new device did not answer. Try again."));
    // Thirty reads have 29 pauses between them: the first comes at once, and no sleep follows the
    // last.
    EXPECT_EQ(seconds, 29);
    EXPECT_EQ(session_reads(started->session), 31U) << "one read a second, and one after the claim";
  }
}

TEST_F(SessionLinkingTest, TheRecoveryKeyLinksADeviceOfTheSameAccountOnly) {
  const keys::NewRecoveryKey recovery = keys::new_recovery_key();
  ASSERT_TRUE(run(ChatSession::save_recovery_key(existing.session, recovery.code)));

  const std::size_t before = request_count();
  // A text that isn't in the form of a recovery key is refused on the device, so the service is
  // not asked.
  EXPECT_EQ(run(ChatSession::link_with_recovery_key(fresh.session, "CK1-not-a-key")).error(),
            native(Kind::Refused, "That isn't a recovery key. Check it and try again."));
  EXPECT_EQ(request_count(), before);

  // Someone else's key, well formed: nothing is kept.
  const std::size_t writes = fresh.store().writes();
  EXPECT_EQ(run(ChatSession::link_with_recovery_key(fresh.session, keys::new_recovery_key().code)).error(),
            native(Kind::Refused, "That recovery key doesn't match this account."));
  EXPECT_EQ(fresh.store().writes(), writes);
  EXPECT_FALSE(fresh.account().personal().value().has_value());

  const std::string copy_path = "/account/recovery-copy?device=" + fresh.id();
  ASSERT_TRUE(run(ChatSession::link_with_recovery_key(fresh.session, recovery.code)));
  // One read for the other person's key and one for the right key. The malformed text made none,
  // and the copy is fetched afresh for each attempt.
  EXPECT_EQ(service().count("GET", copy_path), 2U);
  EXPECT_EQ(fresh.account().personal().value(), existing.account().personal().value());
  EXPECT_EQ(run(ChatSession::need(fresh.session)).value(), ffi_types::KeysNeed::Ready);
}

// The keys sheet starts a link before the person types the recovery key: once the key links the
// device, that request is over on both ends. Nobody is asked to approve it, and its polls ask
// nothing.
TEST_F(SessionLinkingTest, TheRecoveryKeyEndsTheLinkThisDeviceStarted) {
  const keys::NewRecoveryKey recovery = keys::new_recovery_key();
  ASSERT_TRUE(run(ChatSession::save_recovery_key(existing.session, recovery.code)));
  const std::string session = start(fresh);
  ASSERT_TRUE(run(ChatSession::link_with_recovery_key(fresh.session, recovery.code)));

  const std::size_t before = request_count();
  // Waiting is also the answer when no link is pending, so the unchanged request count is what
  // shows that the started link was dropped.
  EXPECT_EQ(poll(fresh), ffi_types::LinkState::Waiting);
  EXPECT_EQ(request_count(), before);
  EXPECT_FALSE(fresh.session->link_digits().has_value());
  const ffi_types::LinkPrompt prompt = look(session);
  EXPECT_TRUE(prompt.elsewhere) << "an ended request is nobody's to answer";
  EXPECT_FALSE(prompt.code.has_value());
}

TEST_F(SessionLinkingTest, TheRecoveryCopyIsReadByTheAnswerRule) {
  const keys::NewRecoveryKey recovery = keys::new_recovery_key();
  struct Case {
    std::uint16_t status;
    std::string body;
    ffi_types::NativeError error;
  };
  const std::vector<Case> cases = {
      {404, R"({"error":"no recovery copy"})", native(Kind::Http, "no recovery copy", 404)},
      {403, R"({"message":"not yours","error":"forbidden"})", native(Kind::Http, "not yours", 403)},
      {502, "", native(Kind::Http, "request failed (502)", 502)},
      {200, R"({"version":1,"locked":"a+b/","person":"alice"})", native(Kind::State, "copy isn't base64url")},
  };
  for (const Case& c : cases) {
    // The path is given without the device query that the real request carries, and each injected
    // answer serves one attempt.
    service().fail_next("/account/recovery-copy", c.status, c.body);
    EXPECT_EQ(run(ChatSession::link_with_recovery_key(fresh.session, recovery.code)).error(), c.error) << c.body;
  }
  // A missing field, a field given twice, and text after the object. The answer is read strictly,
  // so each is an unexpected answer even with a 200.
  for (const std::string body :
       {R"({"version":1,"locked":"AA"})", R"({"version":1,"locked":"AA","person":"a","person":"b"})",
        R"({"version":1,"locked":"AA","person":"alice"} x)"}) {
    service().fail_next("/account/recovery-copy", 200, body);
    const auto failed = run(ChatSession::link_with_recovery_key(fresh.session, recovery.code));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, Kind::State) << body;
    EXPECT_TRUE(failed.error().reason.starts_with("unexpected answer: ")) << failed.error().reason;
  }
  // After seven failed attempts the device still holds no personal key, so nothing from a bad
  // answer was kept.
  EXPECT_FALSE(fresh.account().personal().value().has_value());
}

}  // namespace
}  // namespace corvane::devservice::testing
