// Both ends of a device link, two Accounts of one person talking through an in-memory service.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "account/account.h"
#include "account/account_texts.h"
#include "account/memory_store.h"
#include "account/store_json.h"
#include "account/testing/fake_link_service.h"
#include "account/transport.h"
#include "account/tests/account_fixture.h"
#include "async/task.h"
#include "async/testing/fake_transport.h"
#include "async/testing/test_loop.h"
#include "keys/base64.h"
#include "keys/membership_key.h"
#include "keys/membership_lock.h"
#include "keys/personal_key.h"
#include "keys/signing.h"

namespace corvane::account {
namespace {

using testing::FakeLinkService;

// Holds back the service's answer to a device's first claim of a link session until the test lets
// it through: the service has taken the claim, the device does not know yet.
struct ClaimGate {
  async::testing::FakeTransport clock;  // its sleeps end only when the test moves them on
  std::atomic<bool> claim_seen = false;
  bool before_service = false;  // holds the claim itself instead: the service has not seen it
};

async::Task<Result<Response>> pass_holding_first_claim(std::shared_ptr<Transport> inner, std::shared_ptr<ClaimGate> gate,
                                                       std::string method, std::string path,
                                                       std::optional<std::string> body) {
  const bool hold = method == "POST" && path.ends_with("/challenge") && !gate->claim_seen.exchange(true);
  if (hold && gate->before_service) co_await gate->clock.sleep(1);
  Result<Response> answer = co_await inner->fetch(std::move(method), std::move(path), std::move(body));
  if (hold && !gate->before_service) co_await gate->clock.sleep(1);
  co_return answer;
}

class HeldClaimTransport final : public Transport {
 public:
  HeldClaimTransport(std::shared_ptr<Transport> inner, std::shared_ptr<ClaimGate> gate)
      : inner_(std::move(inner)), gate_(std::move(gate)) {}

  async::Task<Result<Response>> fetch(std::string method, std::string path, std::optional<std::string> body) override {
    return pass_holding_first_claim(inner_, gate_, std::move(method), std::move(path), std::move(body));
  }
  async::Task<void> sleep(std::uint64_t ms) override { return inner_->sleep(ms); }
  std::int64_t now() override { return inner_->now(); }

 private:
  std::shared_ptr<Transport> inner_;
  std::shared_ptr<ClaimGate> gate_;
};

// The other device denies the request just before this device's reveal reaches the service.
async::Task<Result<Response>> pass_denying_before_reveal(std::shared_ptr<Transport> inner,
                                                         std::shared_ptr<FakeLinkService> service, std::string method,
                                                         std::string path, std::optional<std::string> body) {
  constexpr std::string_view kReveal = "/reveal";
  if (method == "POST" && path.ends_with(kReveal)) {
    (void)service->answer("d1", "POST", path.substr(0, path.size() - kReveal.size()) + "/deny", std::string("{}"));
  }
  co_return co_await inner->fetch(std::move(method), std::move(path), std::move(body));
}

class DenyBeforeRevealTransport final : public Transport {
 public:
  DenyBeforeRevealTransport(std::shared_ptr<Transport> inner, std::shared_ptr<FakeLinkService> service)
      : inner_(std::move(inner)), service_(std::move(service)) {}

  async::Task<Result<Response>> fetch(std::string method, std::string path, std::optional<std::string> body) override {
    return pass_denying_before_reveal(inner_, service_, std::move(method), std::move(path), std::move(body));
  }
  async::Task<void> sleep(std::uint64_t ms) override { return inner_->sleep(ms); }
  std::int64_t now() override { return inner_->now(); }

 private:
  std::shared_ptr<Transport> inner_;
  std::shared_ptr<FakeLinkService> service_;
};

class LinkBetweenDevices : public ::testing::Test {
 protected:
  void SetUp() override {
    personal = keys::new_personal_key(1, true).value();
    membership = keys::new_membership_key(1, true).value();
    ASSERT_TRUE(approver->set_personal(personal).has_value());
    ASSERT_TRUE(approver->keep_membership(membership).has_value());
    ASSERT_TRUE(approver->verified_member(bob.published()).value());
    ASSERT_TRUE(put_json(*approver_store, approver->org_pin_key(), OrgPin{2, "org-key-2"}).has_value());
    service->mark_linked("d1");
    service->set_status(person_status());
  }

  // The person's keys as the service publishes them: personal key 1, membership 1 locked to it.
  [[nodiscard]] AccountStatus person_status() const {
    const std::string public_key = keys::to_b64url(membership.public_key);
    const std::string signing_key = keys::to_b64url(keys::membership_signing_key(membership).value());
    const std::string text = membership_key_bytes("corvane", "org-1", "alice", public_key, signing_key, 1);
    const crypto::Bytes sig = keys::sign(membership.sign_seed.view(), crypto::as_bytes(text)).value();
    const crypto::Bytes locked =
        keys::lock_membership(personal.public_key, keys::MembershipContext{"corvane", "org-1", "alice"}, membership)
            .value();
    AccountStatus status;
    status.stage = "final";
    status.person = "p-alice";
    status.personal = PersonalStatus{1, keys::to_b64url(personal.public_key), false, {}};
    status.membership = MembershipStatus{
        1, public_key, signing_key, "alice", keys::to_b64url(sig), keys::to_b64url(locked), 1, std::nullopt};
    return status;
  }

  std::unique_ptr<Account> device(const std::string& id, const std::shared_ptr<MemoryStore>& store) {
    return std::make_unique<Account>(AccountContext{"corvane", "org-1", "alice", id, "sig-" + id,
                                                    service->transport_for(id), store, testing::device_seed()});
  }

  template <class T>
  T run(async::Task<Result<T>> operation) {
    auto future = loop.spawn(std::move(operation));
    loop.run_until_idle();
    EXPECT_TRUE(future.ready());
    auto outcome = future.take();
    EXPECT_TRUE(outcome.has_value());
    Result<T> result = std::move(outcome.value());
    EXPECT_TRUE(result.has_value()) << result.error();
    return std::move(result.value());
  }
  void run_void(async::Task<Result<void>> operation) {
    auto future = loop.spawn(std::move(operation));
    loop.run_until_idle();
    ASSERT_TRUE(future.ready());
    const Result<void> result = future.take().value();
    EXPECT_TRUE(result.has_value()) << result.error();
  }

  std::shared_ptr<FakeLinkService> service = std::make_shared<FakeLinkService>();
  std::shared_ptr<MemoryStore> approver_store = std::make_shared<MemoryStore>();
  std::shared_ptr<MemoryStore> new_store = std::make_shared<MemoryStore>();
  std::unique_ptr<Account> approver = device("d1", approver_store);
  std::unique_ptr<Account> fresh = device("d2", new_store);
  keys::PersonalKey personal;
  keys::MembershipSecret membership;
  testing::MemberKey bob = testing::MemberKey::make("bob", 1);
  async::testing::TestLoop loop;
};

TEST_F(LinkBetweenDevices, ANewDeviceIsLinkedWithTheAccountsKeysAndPins) {
  const LinkStart start = run(fresh->start_link());

  // The approving device claims the session; the new device has not revealed yet.
  LinkRequest request = run(approver->link_request(start.session));
  EXPECT_FALSE(request.code);
  EXPECT_FALSE(request.elsewhere);
  EXPECT_EQ(run(fresh->check_link()), LinkState::Waiting);
  const std::optional<std::string> digits = fresh->link_digits();
  ASSERT_TRUE(digits.has_value());

  // Both screens show the same six digits.
  request = run(approver->link_request(start.session));
  EXPECT_EQ(request.code, digits);
  const LinkRequest& prompt = request;
  EXPECT_EQ(prompt.session, start.session);
  EXPECT_EQ(prompt.device, "d2");
  EXPECT_EQ(prompt.created_at, FakeLinkService::kCreatedAt);
  EXPECT_EQ(prompt.browser, "Firefox");
  EXPECT_EQ(prompt.os, "Linux");
  EXPECT_EQ(prompt.city, "Lyon");
  EXPECT_EQ(prompt.country, "FR");
  EXPECT_EQ(prompt.code, digits);
  EXPECT_FALSE(prompt.elsewhere);

  // Further polls neither reveal again nor change the digits.
  EXPECT_EQ(run(fresh->check_link()), LinkState::Waiting);
  EXPECT_EQ(fresh->link_digits(), digits);
  const std::string base = "/link-sessions/" + start.session;
  EXPECT_EQ(service->count("POST", base + "/reveal"), 1U);
  EXPECT_EQ(service->count("POST", base + "/challenge"), 1U);

  run_void(approver->approve_link(request, "approval"));
  EXPECT_EQ(service->session(start.session)->method, "approval");
  EXPECT_EQ(service->session(start.session)->personal_version, 1U);

  // "approved" without the sealed key keeps the new device waiting, its link in place.
  service->withhold_sealed(true);
  EXPECT_EQ(run(fresh->check_link()), LinkState::Waiting);
  EXPECT_EQ(fresh->link_digits(), digits);
  service->withhold_sealed(false);

  EXPECT_EQ(run(fresh->check_link()), LinkState::Linked);
  EXPECT_EQ(fresh->personal().value(), personal);
  EXPECT_EQ(fresh->membership().value(), membership) << "the key set-up opened the membership";
  EXPECT_TRUE(service->linked("d2")) << "the key set-up posted the device link";
  EXPECT_EQ(fresh->pins(), approver->pins());
  EXPECT_EQ(get_json<OrgPin>(*new_store, fresh->org_pin_key()), (OrgPin{2, "org-key-2"}));
  EXPECT_EQ(fresh->link_digits(), std::nullopt);

  // The link is complete: nothing is pending any more.
  const std::size_t sent = service->requests().size();
  EXPECT_EQ(run(fresh->check_link()), LinkState::Waiting);
  EXPECT_EQ(service->requests().size(), sent);
}

// Pins that cannot be taken over do not stop the link: the new device keeps its own pins and
// meets the others' keys as it goes.
TEST_F(LinkBetweenDevices, ANewDeviceIsLinkedEvenWhenThePinsCannotBeTakenOver) {
  struct Case {
    const char* name;
    std::optional<std::string> pins;
  };
  const crypto::Bytes other_session = approver->seal_pins(personal, "link-session-9999").value();
  const std::vector<Case> cases = {
      {"no pins sent", std::nullopt},
      {"pins not base64url", "not+base64url"},
      {"pins sealed for another session", keys::to_b64url(other_session)},
  };
  const Pins own = {{"carol", Pin{3, "carol-sign", "carol-key"}}};
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const auto store = std::make_shared<MemoryStore>();
    const std::unique_ptr<Account> device_n = device("n" + std::to_string(i), store);
    ASSERT_TRUE(put_json(*store, device_n->pins_store_key(), own).has_value());

    const LinkStart start = run(device_n->start_link());
    (void)run(approver->link_request(start.session));
    EXPECT_EQ(run(device_n->check_link()), LinkState::Waiting);
    run_void(approver->approve_link(run(approver->link_request(start.session)), "approval"));
    service->edit_session(start.session, [&c](testing::ServiceSession& session) { session.pins = c.pins; });

    EXPECT_EQ(run(device_n->check_link()), LinkState::Linked);
    EXPECT_EQ(device_n->personal().value(), personal);
    EXPECT_EQ(device_n->membership().value(), membership);
    EXPECT_EQ(device_n->pins(), own);
    EXPECT_EQ(get_json<OrgPin>(*store, device_n->org_pin_key()), std::nullopt);
  }
}

TEST_F(LinkBetweenDevices, BothDevicesShowTheSameDigitsLeadingZerosIncluded) {
  // The digits come from a hash of random values: link until one code is below 100000.
  bool seen_leading_zero = false;
  for (int attempt = 0; attempt < 300 && !seen_leading_zero; ++attempt) {
    service->advance_clock(Account::kLinkClaimIntervalMs);  // a minute apart: each link is claimed
    const LinkStart start = run(fresh->start_link());
    (void)run(approver->link_request(start.session));
    EXPECT_EQ(run(fresh->check_link()), LinkState::Waiting);
    const LinkRequest request = run(approver->link_request(start.session));
    ASSERT_TRUE(request.code.has_value());
    ASSERT_EQ(request.code, fresh->link_digits()) << "attempt " << attempt;
    ASSERT_EQ(request.code->size(), 6U);
    seen_leading_zero = request.code->front() == '0';
  }
  EXPECT_TRUE(seen_leading_zero);
}

TEST_F(LinkBetweenDevices, AnotherLinkedDeviceSeesTheRequestAnsweredElsewhere) {
  const LinkStart start = run(fresh->start_link());
  const std::shared_ptr<MemoryStore> third_store = std::make_shared<MemoryStore>();
  const std::unique_ptr<Account> third = device("d3", third_store);
  (void)run(approver->link_request(start.session));
  EXPECT_EQ(run(fresh->check_link()), LinkState::Waiting);
  const LinkRequest seen = run(third->link_request(start.session));
  EXPECT_TRUE(seen.elsewhere);
  EXPECT_FALSE(seen.code);
  EXPECT_TRUE(run(approver->link_request(start.session)).code.has_value());
}

TEST_F(LinkBetweenDevices, ADeniedRequestIsReportedToTheNewDevice) {
  const LinkStart start = run(fresh->start_link());
  (void)run(approver->link_request(start.session));
  EXPECT_EQ(run(fresh->check_link()), LinkState::Waiting);
  const FakeLinkService::Answer denied =
      service->answer("d1", "POST", "/link-sessions/" + start.session + "/deny", std::string("{}"));
  ASSERT_EQ(denied.status, 200);
  EXPECT_EQ(run(fresh->check_link()), LinkState::Denied);
  EXPECT_EQ(run(fresh->check_link()), LinkState::Denied);
  EXPECT_EQ(fresh->personal().value(), std::nullopt);
}

// Denied between the new device's read and its reveal: no failure, and the next read says denied.
TEST_F(LinkBetweenDevices, ARequestDeniedJustBeforeTheNewDeviceRevealsIsReportedDenied) {
  Account racing(AccountContext{"corvane", "org-1", "alice", "d2", "sig-d2",
                                std::make_shared<DenyBeforeRevealTransport>(service->transport_for("d2"), service),
                                new_store, testing::device_seed()});
  const LinkStart start = run(racing.start_link());
  (void)run(approver->link_request(start.session));
  EXPECT_EQ(run(racing.check_link()), LinkState::Waiting);
  EXPECT_EQ(run(racing.check_link()), LinkState::Denied);
  EXPECT_EQ(racing.personal().value(), std::nullopt);
}

// A service that refuses every claim and shows no challenge: the approving device gives up after
// three claims instead of asking for ever.
TEST_F(LinkBetweenDevices, AServiceThatRefusesEveryClaimIsNotAskedForEver) {
  const LinkStart start = run(fresh->start_link());
  service->refuse_claims(true);
  const LinkRequest request = run(approver->link_request(start.session));
  EXPECT_TRUE(request.elsewhere);
  EXPECT_EQ(service->count("POST", "/link-sessions/" + start.session + "/challenge"), 3U);
  EXPECT_EQ(service->count("GET", "/link-sessions/" + start.session), 4U);
}

// The prompt and the QR code's poll look the same request up at once. The second lookup waits for
// the first, whose claim the service took but whose answer comes late, so the device claims the
// request once and both lookups see it as this device's own, then both give the new device's digits.
TEST_F(LinkBetweenDevices, TwoLookupsAtOnceClaimTheRequestOnceAndBothSeeItAsThisDevices) {
  const LinkStart start = run(fresh->start_link());
  const std::string claim_path = "/link-sessions/" + start.session + "/challenge";
  const auto gate = std::make_shared<ClaimGate>();
  Account held(AccountContext{"corvane", "org-1", "alice", "d1", "sig-d1",
                              std::make_shared<HeldClaimTransport>(service->transport_for("d1"), gate), approver_store,
                              testing::device_seed()});

  auto first = loop.spawn(held.link_request(start.session));
  auto second = loop.spawn(held.link_request(start.session));
  loop.run_until_idle();
  ASSERT_EQ(gate->clock.pending_sleeps().size(), 1U) << "the first claim's answer is held";
  ASSERT_TRUE(service->session(start.session)->shown.challenge.has_value()) << "the service took the claim";
  EXPECT_FALSE(second.ready()) << "the second lookup went ahead of the first";

  // What a lookup that has ended found; a failed or unfinished one fails the test.
  const auto found = [](auto& lookup) {
    EXPECT_TRUE(lookup.ready());
    Result<LinkRequest> seen =
        lookup.ready() ? lookup.take().value() : std::unexpected(AccountError::state("the lookup did not end"));
    EXPECT_TRUE(seen.has_value()) << seen.error();
    return seen.value_or(LinkRequest{});
  };
  EXPECT_EQ(gate->clock.advance_sleeps(1), 1U);
  loop.run_until_idle();
  EXPECT_FALSE(found(first).elsewhere);
  EXPECT_FALSE(found(second).elsewhere) << "the device's own claim was taken for another device's";
  EXPECT_EQ(service->count("POST", claim_path), 1U);

  EXPECT_EQ(run(fresh->check_link()), LinkState::Waiting);
  auto third = loop.spawn(held.link_request(start.session));
  auto fourth = loop.spawn(held.link_request(start.session));
  loop.run_until_idle();
  ASSERT_TRUE(fresh->link_digits().has_value());
  EXPECT_EQ(found(third).code, fresh->link_digits());
  EXPECT_EQ(found(fourth).code, fresh->link_digits());
  EXPECT_EQ(service->count("POST", claim_path), 1U);
}

// A lookup freed while its claim is on its way, before or after the service took it. The device's
// next lookup neither waits for the freed one nor takes a claim of its own for another device's:
// the request is claimed once, and the lookup gives the new device's digits once it reveals them.
TEST_F(LinkBetweenDevices, ALookupFreedWhileItsClaimIsOnItsWayLeavesTheRequestThisDevices) {
  for (const bool before_service : {false, true}) {
    SCOPED_TRACE(before_service ? "freed before the service saw the claim" : "freed before its answer came");
    const LinkStart start = run(fresh->start_link());
    const std::string claim_path = "/link-sessions/" + start.session + "/challenge";
    const auto gate = std::make_shared<ClaimGate>();
    gate->before_service = before_service;
    Account held(AccountContext{"corvane", "org-1", "alice", "d1", "sig-d1",
                                std::make_shared<HeldClaimTransport>(service->transport_for("d1"), gate),
                                approver_store, testing::device_seed()});
    {
      auto freed = loop.spawn(held.link_request(start.session));
      loop.run_until_idle();
      ASSERT_EQ(gate->clock.pending_sleeps().size(), 1U) << "the claim is held";
      ASSERT_EQ(service->session(start.session)->shown.challenge.has_value(), !before_service);
    }
    loop.run_until_idle();

    auto next = loop.spawn(held.link_request(start.session));
    loop.run_until_idle();
    ASSERT_TRUE(next.ready()) << "the next lookup waits for the freed one";
    const Result<LinkRequest> request = next.take().value();
    ASSERT_TRUE(request.has_value()) << request.error();
    EXPECT_FALSE(request->elsewhere) << "the device's own claim was taken for another device's";
    EXPECT_EQ(service->count("POST", claim_path), 1U);

    EXPECT_EQ(run(fresh->check_link()), LinkState::Waiting);
    ASSERT_TRUE(fresh->link_digits().has_value());
    EXPECT_EQ(run(held.link_request(start.session)).code, fresh->link_digits());
  }
}

}  // namespace
}  // namespace corvane::account
