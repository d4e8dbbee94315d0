// The account's keys through the session: what the person must do next, saving a recovery key,
// the move to post-quantum keys and the lockdown, with the versions they choose and what a
// failure leaves behind.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "account/answers.h"
#include "account/b64.h"
#include "account/key_kind.h"
#include "account/records_account.h"
#include "account/requests.h"
#include "keys/base64.h"
#include "keys/recovery_lock.h"
#include "json/read.h"
#include "json/record.h"
#include "keys/membership_key.h"
#include "keys/recovery_key.h"
#include "session/tests/session_fixture.h"

namespace corvane::devservice::testing {
namespace {

using Kind = ffi_types::NativeError::Kind;
using session::ChatSession;
using session::testing::native;
using session::testing::SessionDevice;
using session::testing::SessionOnService;

// For example, personal_status(4, {1, 6}, true) says that the current key is version 4, that
// versions 1 and 6 are retired and that the service keeps a recovery copy.
account::PersonalStatus personal_status(std::uint64_t version, std::vector<std::uint64_t> old, bool copy) {
  return {version, "AAAA", copy, std::move(old)};
}

// Drives the key operations of an opened session and compares three places afterwards: the key in
// the device's store, the key the service has published, and the request bodies the service saw.
// Opening the session has already set up post-quantum keys without a recovery copy, so tests that
// need another starting point replace them first. The fixture base is constructed before the
// members, which lets `alice` connect in its initializer.
class SessionKeysTest : public ::testing::Test, protected SessionOnService {
 protected:
  SessionDevice& alice = connected("alice");
  // Saving and upgrading take this code from the caller, whereas a lockdown makes a code of its
  // own and returns it.
  keys::NewRecoveryKey recovery = keys::new_recovery_key();

  // The device holds a classic personal key of `version`, and the service is known to report
  // `personal` (cached by a fetch).
  void set_up_keys(std::uint64_t version, bool classic, std::optional<account::PersonalStatus> personal) {
    hold_personal(alice, version, classic);
    // The answer is queued before the fetch that consumes it. With nullopt the service reports no
    // personal key. The fetch leaves the status in the cache, where need() and lockdown() later
    // find it.
    answer_status_next("alice", std::move(personal));
    ASSERT_TRUE(run(alice.account().fetch_status()));
  }
  // Whether `code` opens the recovery copy the service holds, and it holds the very key this device
  // holds, of the version the service names.
  ::testing::AssertionResult copy_opens_to_held_key(const keys::SecretText& code) {
    // Each step that can fail returns its own message, so a failed assertion tells whether the
    // code, the answer, the copy or the key was wrong.
    const auto recovery_bytes = keys::parse_recovery_key(code);
    if (!recovery_bytes) return ::testing::AssertionFailure() << "not a recovery key";
    const auto answer =
        run(account::get(alice.account().transport(), "/account/recovery-copy?device=" + alice.id()));
    if (!answer) return ::testing::AssertionFailure() << answer.error().message();
    const auto copy = account::parse_answer<account::RecoveryCopy>(*answer);
    if (!copy) return ::testing::AssertionFailure() << copy.error().message();
    const auto locked = account::b64::decode(copy->locked, "copy");
    if (!locked) return ::testing::AssertionFailure() << "copy does not decode";
    const auto opened = keys::open_with_recovery(recovery_bytes->view(), copy->person, copy->version, *locked);
    if (!opened) return ::testing::AssertionFailure() << "the code does not open the copy";
    const auto held = alice.account().personal().value();
    const auto published = published_personal(alice);
    if (!held || !published) return ::testing::AssertionFailure() << "no key held or published";
    // The first two comparisons tie the device's key to the published one, by version and by
    // public key, which the service gives as base64url text. The third ties the copy to the held
    // key: without it, a copy of an earlier key that the same code opens would pass.
    if (held->version != published->version || keys::to_b64url(held->public_key) != published->public_key ||
        opened->public_key != held->public_key) {
      return ::testing::AssertionFailure() << "held version " << held->version << ", the service's "
                                           << published->version;
    }
    return ::testing::AssertionSuccess();
  }
  // Needs a key in the store: the first value() unwraps the store read, the second the key itself,
  // which may be absent. The membership reader below works the same way.
  std::uint64_t held_version() { return alice.account().personal().value().value().version; }
  std::uint64_t membership_version() { return alice.account().membership().value().value().version; }
  // The versions of every PUT "/account/personal", in order.
  std::vector<std::uint64_t> published_versions() {
    // Describes the version field alone. The bodies carry further fields, such as the locked copy
    // and the proof, which these tests search for as text.
    struct Version {
      std::uint64_t version = 0;
      static constexpr auto json_record() { return json::record("Version", json::field("version", &Version::version)); }
    };
    std::vector<std::uint64_t> out;
    // Counts requests, not successes: a PUT whose answer was lost is in the list too. The retry
    // test relies on this to see both attempts.
    for (const auto& body : bodies("PUT", "/account/personal")) {
      const auto read = json::read<Version>(body.value_or(""));
      EXPECT_TRUE(read) << body.value_or("");
      if (read) out.push_back(read->version);
    }
    return out;
  }
};

// The overlapping rows fix the order. A classic key of version 2 while the service is at 3 gives
// Link, not Upgrade, and a classic key without a copy gives Upgrade, not RecoveryKey. A copy of an
// older key still counts as a copy, so held version 2 with the service at 1 is Ready.
TEST_F(SessionKeysTest, NeedFollowsTheRuleInOrder) {
  struct Case {
    const char* name;
    std::optional<std::uint64_t> held;  // the stored personal key's version
    bool classic;
    bool membership;
    std::optional<account::PersonalStatus> service;
    ffi_types::KeysNeed need;
  };
  using enum ffi_types::KeysNeed;
  const std::vector<Case> cases = {
      {"no personal key, though the service keeps a copy", std::nullopt, false, true, personal_status(1, {}, true),
       Link},
      {"no membership key", 1, false, false, personal_status(1, {}, true), Link},
      {"the service moved on, classic here", 2, true, true, personal_status(3, {}, true), Link},
      {"the service moved on", 2, false, true, personal_status(3, {1, 2}, false), Link},
      {"classic with a copy", 2, true, true, personal_status(2, {}, true), Upgrade},
      {"classic without a copy", 2, true, true, personal_status(2, {}, false), Upgrade},
      {"classic, the service knows no key", 2, true, true, std::nullopt, Upgrade},
      {"no copy", 2, false, true, personal_status(2, {}, false), RecoveryKey},
      {"the service knows no key", 2, false, true, std::nullopt, RecoveryKey},
      {"a copy of an older key", 2, false, true, personal_status(1, {}, true), Ready},
      {"a copy", 2, false, true, personal_status(2, {}, true), Ready},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.membership) forget_memberships(alice);
    // A row without a held key stores version 0 for the moment, so that the status can be fetched
    // and cached. The next line then takes the key away and leaves the cache as it is.
    set_up_keys(c.held.value_or(0), c.classic, c.service);
    if (!c.held) hold_personal(alice, std::nullopt, false);
    // Taken after the set-up, whose status fetch is a request of its own.
    const std::size_t before = request_count();
    EXPECT_EQ(run(ChatSession::need(alice.session)), c.need);
    EXPECT_EQ(request_count(), before) << "the cached status is used";
    // The rows share one device, so the membership key is put back. Otherwise the later rows would
    // give Link whatever else they set.
    if (!c.membership) {
      auto made = keys::new_membership_key(1, true);
      ASSERT_TRUE(made);
      ASSERT_TRUE(alice.account().keep_membership(*made));
    }
  }
}

TEST_F(SessionKeysTest, SavingTheRecoveryKeyPublishesACopy) {
  // Opening left post-quantum keys with no copy on the service, which by the rule above asks for a
  // recovery key.
  EXPECT_EQ(run(ChatSession::need(alice.session)).value(), ffi_types::KeysNeed::RecoveryKey);
  EXPECT_EQ(run(ChatSession::save_recovery_key(alice.session, "no key")).error(),
            native(Kind::Refused, "That isn't a recovery key."));
  ASSERT_TRUE(run(ChatSession::save_recovery_key(alice.session, recovery.code)));
  EXPECT_EQ(run(ChatSession::need(alice.session)).value(), ffi_types::KeysNeed::Ready);
  const auto puts = bodies("PUT", "/account/personal");
  ASSERT_FALSE(puts.empty());
  // Saving the code publishes the locked copy but does not change the key, so this PUT carries no
  // proof. The PUT of an upgrade does.
  EXPECT_NE(puts.back()->find("lockedByRecovery"), std::string::npos);
  EXPECT_EQ(puts.back()->find("proof"), std::string::npos);
}

TEST_F(SessionKeysTest, EachOperationChecksWhatItWasGivenInItsOwnOrder) {
  hold_personal(alice, std::nullopt, false);
  const std::size_t before = request_count();
  // save_recovery_key looks at the stored key first, upgrade at the text first.
  EXPECT_EQ(run(ChatSession::save_recovery_key(alice.session, "no key")).error(),
            native(Kind::Refused, "This device is not linked."));
  // Both the text and the device are wrong here, so the error shows which check runs first. With a
  // good code, the next call reaches the missing key.
  EXPECT_EQ(run(ChatSession::upgrade(alice.session, "no key")).error(),
            native(Kind::Refused, "That isn't a recovery key."));
  EXPECT_EQ(run(ChatSession::upgrade(alice.session, recovery.code)).error(),
            native(Kind::Refused, "This device is not linked."));
  EXPECT_EQ(run(ChatSession::lockdown(alice.session, std::nullopt)).error(),
            native(Kind::Refused, "This device is not linked."));
  // Now the personal key is there and the membership key is not: a linked device needs both.
  hold_personal(alice, 1, false);
  forget_memberships(alice);
  EXPECT_EQ(run(ChatSession::upgrade(alice.session, recovery.code)).error(),
            native(Kind::Refused, "This device is not linked."));
  EXPECT_EQ(run(ChatSession::lockdown(alice.session, "device-9")).error(),
            native(Kind::Refused, "This device is not linked."));
  // The refusals above were all decided on the device, before a request went out. That includes
  // the lockdown naming "device-9", whose id was not looked up.
  EXPECT_EQ(request_count(), before);
}

TEST_F(SessionKeysTest, UpgradeLeavesPostQuantumKeysAlone) {
  const std::size_t before = request_count();
  const std::uint64_t version = held_version();
  // Succeeds without doing anything: the held key is not classic, so not even a status fetch is
  // made.
  ASSERT_TRUE(run(ChatSession::upgrade(alice.session, recovery.code)));
  EXPECT_EQ(request_count(), before);
  EXPECT_EQ(held_version(), version);
}

TEST_F(SessionKeysTest, UpgradeGoesAboveEveryVersionTheServiceNamed) {
  const std::uint64_t membership = membership_version();
  // The cached status names no key at all, so the versions that the upgrade must exceed can come
  // just from the answer queued next. That answer is queued after this call, which uses up one of
  // its own.
  set_up_keys(3, true, std::nullopt);
  // The service's own answer during the upgrade: version 4, retired 1 and 6.
  answer_status_next("alice", personal_status(4, {1, 6}, true));
  ASSERT_TRUE(run(ChatSession::upgrade(alice.session, recovery.code)));

  // The highest version named is 6, among the retired ones, above the held 3 and the current 4.
  // The new key is therefore 7.
  EXPECT_EQ(held_version(), 7U);
  EXPECT_FALSE(account::is_classic(alice.account().personal().value()->public_key));
  // The membership key counts separately: it goes up by one and does not follow the personal key
  // to 7.
  EXPECT_EQ(membership_version(), membership + 1);
  const auto published = published_personal(alice);
  ASSERT_TRUE(published);
  EXPECT_EQ(published->version, 7U);
  EXPECT_TRUE(published->has_recovery_copy);
  EXPECT_EQ(published_versions().back(), 7U);
  EXPECT_NE(bodies("PUT", "/account/personal").back()->find(R"("proof":{)"), std::string::npos);
  // The recovery copy retired is that of version 3, the key this device held before the upgrade.
  EXPECT_EQ(bodies("POST", "/account/retire-recovery"), (std::vector<std::optional<std::string>>{R"({"version":3})"}));
  EXPECT_EQ(run(ChatSession::need(alice.session)).value(), ffi_types::KeysNeed::Ready);
}

// The new version is one above the higher of the held key and the highest retired version. With 3
// held, retired 1 and 6 give 7, while retired 1 and 2 give 4, even though the status already names
// 4 as current. An upgrade does count the current version.
TEST_F(SessionKeysTest, LockdownCountsOnlyTheRetiredVersionsOfTheCachedStatus) {
  struct Case {
    const char* name;
    std::optional<account::PersonalStatus> cached;
    std::uint64_t version;
  };
  const std::vector<Case> cases = {
      {"retired 1 and 6", personal_status(4, {1, 6}, true), 7},
      {"retired 1 and 2; the current 4 is not counted", personal_status(4, {1, 2}, true), 4},
      {"no personal part", std::nullopt, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Puts the device back to version 3, since the lockdown of the previous row has moved it on.
    set_up_keys(3, true, c.cached);
    const std::uint64_t membership = membership_version();
    auto code = run(ChatSession::lockdown(alice.session, std::nullopt));
    ASSERT_TRUE(code) << code.error().reason;
    EXPECT_EQ(held_version(), c.version);
    EXPECT_EQ(membership_version(), membership + 1);
    EXPECT_TRUE(keys::parse_recovery_key(*code).has_value());
    // Bodies add up over the rows, so the last one belongs to this row. It names 3, the version
    // just replaced.
    EXPECT_EQ(bodies("POST", "/account/retire-recovery").back(), R"({"version":3})");
  }
}

TEST_F(SessionKeysTest, LockdownWithoutACachedStatusGoesOneAboveTheStoredKey) {
  // The key set-up of opening fails, so this device has fetched no status and holds no keys yet.
  service().fail_next("/account", 500);
  SessionDevice& bare = connected("bob");
  ASSERT_FALSE(bare.account().cached().has_value());
  hold_personal(bare, 3, true);
  // Without a membership key the lockdown would be refused because the device is not linked.
  auto membership = keys::new_membership_key(1, true);
  ASSERT_TRUE(membership);
  ASSERT_TRUE(bare.account().keep_membership(*membership));
  auto code = run(ChatSession::lockdown(bare.session, std::nullopt));
  ASSERT_TRUE(code) << code.error().reason;
  // With no status to consult, the stored version alone decides: 3 gives 4.
  EXPECT_EQ(bare.account().personal().value()->version, 4U);
}

TEST_F(SessionKeysTest, LockdownNamesTheDeviceThatGotInAndKeepsThisOne) {
  // A second device of the same person, so the service has two devices to choose between.
  SessionDevice& intruder = connected("alice");
  const std::string keep = alice.id();
  ASSERT_TRUE(run(ChatSession::lockdown(alice.session, std::nullopt)));
  ASSERT_TRUE(run(ChatSession::lockdown(alice.session, intruder.id())));
  const auto sent = bodies("POST", "/account/lockdown");
  ASSERT_EQ(sent.size(), 2U);
  // Compares the start of the body alone: the device to remove, the one to keep, and a proof made
  // by the kept device. With no device named, the field is sent as null and not left out.
  EXPECT_TRUE(sent[0]->starts_with(R"({"device":null,"keep":")" + keep + R"(","proof":{"device":")" + keep))
      << *sent[0];
  EXPECT_TRUE(sent[1]->starts_with(R"({"device":")" + intruder.id() + R"(","keep":")" + keep)) << *sent[1];
  EXPECT_EQ(service().devices_of("alice"), std::vector<std::string>{keep});
}

TEST_F(SessionKeysTest, ARefusedLockdownChangesNoKey) {
  const std::uint64_t version = held_version();
  const std::size_t published = published_versions().size();
  struct Case {
    std::uint16_t status;
    std::string body;
    ffi_types::NativeError error;
  };
  // The reason shown comes from the answer's "message", or from its "error". With an empty body it
  // is a general text with the status.
  const std::vector<Case> cases = {
      {403, R"({"message":"proof is too old"})", native(Kind::Http, "proof is too old", 403)},
      {400, R"({"error":"bad proof"})", native(Kind::Http, "bad proof", 400)},
      {500, "", native(Kind::Http, "request failed (500)", 500)},
  };
  for (const Case& c : cases) {
    service().fail_next("/account/lockdown", c.status, c.body);
    EXPECT_EQ(run(ChatSession::lockdown(alice.session, std::nullopt)).error(), c.error) << c.body;
  }
  // A success status is not enough: an answer that does not read fails the lockdown as well.
  service().fail_next("/account/lockdown", 200, "done");
  const auto unread = run(ChatSession::lockdown(alice.session, std::nullopt));
  ASSERT_FALSE(unread);
  EXPECT_TRUE(unread.error().reason.starts_with("unexpected answer: ")) << unread.error().reason;
  // After four failed lockdowns the key and the number of publications are unchanged, so the new
  // key goes out after the service has accepted the lockdown, not before.
  EXPECT_EQ(held_version(), version);
  EXPECT_EQ(published_versions().size(), published);
}

// Retiring the old recovery copy comes after the key change and may fail, here once with a status
// and once with no answer. The count of 2 at the end shows that both requests were made and
// neither was repeated.
TEST_F(SessionKeysTest, AFailingRetirementFailsNeitherKeyChange) {
  set_up_keys(3, true, std::nullopt);
  service().fail_next("/account/retire-recovery", 500);
  ASSERT_TRUE(run(ChatSession::upgrade(alice.session, recovery.code)));
  service().cut_next("/account/retire-recovery");
  auto code = run(ChatSession::lockdown(alice.session, std::nullopt));
  ASSERT_TRUE(code) << code.error().reason;
  EXPECT_EQ(bodies("POST", "/account/retire-recovery").size(), 2U);
}

TEST_F(SessionKeysTest, KeyChangesRunOneAtATime) {
  // The first lockdown waits for the service's answer; the second must not start meanwhile.
  service().hold_next("/account/lockdown");
  auto first = loop.spawn(ChatSession::lockdown(alice.session, std::nullopt));
  auto second = loop.spawn(ChatSession::lockdown(alice.session, std::nullopt));
  loop.run_until_idle();
  // Both operations have run as far as they can, yet one request is out: the second is waiting for
  // the first to finish, not for its own answer.
  EXPECT_EQ(bodies("POST", "/account/lockdown").size(), 1U);
  // One release is enough, because the hold covered the first request alone.
  ASSERT_TRUE(service().release_held());
  ASSERT_TRUE(loop.run_until_ready(first));
  ASSERT_TRUE(loop.run_until_ready(second));
  auto first_code = first.take().value();
  auto second_code = second.take().value();
  ASSERT_TRUE(first_code && second_code);
  EXPECT_NE(*first_code, *second_code);
  // Each published its own version: the second went above the first.
  const std::vector<std::uint64_t> versions = published_versions();
  ASSERT_GE(versions.size(), 3U);
  // The key from opening is version 1, so the lockdowns publish 2 and then 3. Had they overlapped,
  // both could have started from 1 and published 2 twice.
  EXPECT_EQ(versions[versions.size() - 2], 2U);
  EXPECT_EQ(versions.back(), 3U);
}

TEST_F(SessionKeysTest, ARetryAfterALostPublicationPublishesTheKeptKeyAndCode) {
  // Each fault strikes after the service applied the new personal key; the retry must end with
  // this device holding that key and the code opening its copy.
  enum class Fault { AnswerLost, StoreWriteFails };
  struct Case {
    const char* name;
    bool lockdown;
    Fault fault;
  };
  const std::vector<Case> cases = {
      {"lockdown, answer lost", true, Fault::AnswerLost},
      {"lockdown, store write fails", true, Fault::StoreWriteFails},
      {"upgrade, answer lost", false, Fault::AnswerLost},
      {"upgrade, store write fails", false, Fault::StoreWriteFails},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row starts again from a classic key of version 3 that the service also names as
    // current.
    set_up_keys(3, true, personal_status(3, {}, true));
    const std::size_t published_before = published_versions().size();
    if (c.fault == Fault::AnswerLost) {
      service().cut_next("/account/personal");
    } else {
      // The service accepts the new key, but writing it to the device's store fails, so the two
      // sides disagree until the retry.
      alice.store().fail_next_put("account:personal", native(Kind::Storage, "disk full"));
    }
    // The two operations return different result types, so has_value() brings both to a bool.
    const bool first_done = c.lockdown ? run(ChatSession::lockdown(alice.session, std::nullopt)).has_value()
                                       : run(ChatSession::upgrade(alice.session, recovery.code)).has_value();
    ASSERT_FALSE(first_done);
    EXPECT_EQ(held_version(), 3U) << "the stored key is unchanged";

    // An upgrade is retried with the caller's own code. A lockdown's first code was lost with the
    // failure, so the one returned by the retry must be the code that locked the published copy.
    keys::SecretText code = recovery.code;
    if (c.lockdown) {
      auto again = run(ChatSession::lockdown(alice.session, std::nullopt));
      ASSERT_TRUE(again) << again.error().reason;
      code = std::move(*again);
    } else {
      auto again = run(ChatSession::upgrade(alice.session, recovery.code));
      ASSERT_TRUE(again) << again.error().reason;
    }
    EXPECT_TRUE(copy_opens_to_held_key(code));
    // Both attempts published one and the same version; no second key was made.
    const std::vector<std::uint64_t> versions = published_versions();
    ASSERT_EQ(versions.size(), published_before + 2);
    EXPECT_GT(versions[published_before], 3U);
    EXPECT_EQ(versions[published_before + 1], versions[published_before]);
    EXPECT_EQ(held_version(), versions[published_before]);
    // The pending key and code are what let the retry repeat the same publication. They are
    // cleared once the change is complete, so the next row starts without them.
    EXPECT_FALSE(alice.store().contains("account:pending:personal"));
    EXPECT_FALSE(alice.store().contains("account:pending:recovery"));
  }
}

TEST_F(SessionKeysTest, AKeyChangeThatCannotKeepItsNewKeyPublishesNothing) {
  set_up_keys(3, true, personal_status(3, {}, true));
  const std::size_t published = published_versions().size();
  // The new key and its code are stored as pending before publication. Losing either write stops
  // the change, as otherwise the service could hold a key that no device has. The lockdown is
  // tried with the code's write failing, the upgrade with the key's.
  alice.store().fail_next_put("account:pending:recovery", native(Kind::Storage, "disk full"));
  EXPECT_FALSE(run(ChatSession::lockdown(alice.session, std::nullopt)));
  alice.store().fail_next_put("account:pending:personal", native(Kind::Storage, "disk full"));
  EXPECT_FALSE(run(ChatSession::upgrade(alice.session, recovery.code)));
  EXPECT_EQ(published_versions().size(), published);
  EXPECT_EQ(held_version(), 3U);
}

TEST_F(SessionKeysTest, CancellingARecoveryRequest) {
  ASSERT_TRUE(service().add_recovery_request("alice", "recovery-7"));
  ASSERT_TRUE(run(ChatSession::cancel_recovery(alice.session, "recovery-7")));
  EXPECT_EQ(service().recovery_request_state("recovery-7"), "cancelled");
  EXPECT_EQ(bodies("POST", "/recovery-requests/recovery-7/cancel"), (std::vector<std::optional<std::string>>{"{}"}));
  // The request is already cancelled, so this time the service refuses with 409 and its text
  // reaches the caller.
  EXPECT_EQ(run(ChatSession::cancel_recovery(alice.session, "recovery-7")).error(),
            native(Kind::Http, "the recovery request is no longer waiting", 409));

  // These ids would alter the request path: dot segments, an extra slash, the start of a query, an
  // empty segment. They are rejected on the device as a State error, with no request made.
  for (const std::string id : {"..", ".", "a/b", "x?y", ""}) {
    const std::size_t before = request_count();
    EXPECT_EQ(run(ChatSession::cancel_recovery(alice.session, id)).error(),
              native(Kind::State, "recovery request id isn't valid"))
        << id;
    EXPECT_EQ(request_count(), before) << id;
  }
}

}  // namespace
}  // namespace corvane::devservice::testing
