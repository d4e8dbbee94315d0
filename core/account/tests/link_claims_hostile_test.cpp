// A service that searches the link digits online, as the approving device meets it. Before every
// claim it commits a key of its own; it sees the challenge, and when the digits of its key miss the
// new device's it makes the session look unclaimed again, so that the device draws another
// challenge, or it announces another session. The device claims a session a few times at most,
// never again once a claim was taken, and keeps a pace of claims across all sessions.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "account/account.h"
#include "account/account_texts.h"
#include "account/link_records.h"
#include "account/memory_store.h"
#include "account/tests/account_fixture.h"
#include "account/tests/link_fixture.h"
#include "account/transport.h"
#include "async/task.h"
#include "async/testing/test_loop.h"
#include "crypto/random.h"
#include "json/read.h"
#include "json/write.h"
#include "keys/base64.h"

namespace corvane::account {
namespace {

constexpr std::string_view kDoesNotCheckOut =
    "This sign-in request doesn't check out. Don't approve it; choose This wasn't me.";
constexpr std::string_view kTooManyClaims = "Too many sign-in requests came at once. Wait a minute, then try again.";
constexpr std::size_t kLinkKeySize = 1216;

class GrindingService {
 public:
  // How the service hides a claim whose digits missed, before it shows the session unclaimed again
  // under a new commitment.
  enum class Miss {
    refused,       // it answers the claim "accepted" false
    failed,        // it answers the claim with a failure
    after_reveal,  // it takes the claim and shows its own key revealed, digits and all
  };

  explicit GrindingService(Miss miss) : miss_(miss) {}

  Response answer(const std::string& method, const std::string& path, const std::optional<std::string>& body) {
    constexpr std::string_view kPrefix = "/link-sessions/";
    const std::string rest = path.substr(kPrefix.size());
    const std::size_t slash = rest.find('/');
    Grind& grind = sessions_[rest.substr(0, slash)];
    if (method == "GET") return shown(rest.substr(0, slash), grind);
    ++claims_;
    grind.challenge = *json::parse_json_value(*body)->as_object()->at("challenge").as_text();
    switch (miss_) {
      case Miss::refused:
        grind.challenge.reset();
        return ok(R"({"accepted":false})");
      case Miss::failed:
        grind.challenge.reset();
        return answer_of(500);
      case Miss::after_reveal:
        return ok(R"({"accepted":true})");
    }
    return answer_of(500);
  }

  [[nodiscard]] std::size_t claims() const { return claims_; }
  std::int64_t now = 0;

 private:
  // What the service keeps of a session: its key of the moment, and a claim it shows once.
  struct Grind {
    crypto::Bytes key;
    crypto::Bytes nonce;
    std::optional<std::string> challenge;
  };

  static Response ok(std::string_view body) { return answer_of(200, body); }
  static Response answer_of(std::uint16_t status, std::string_view body = {}) {
    Response response;
    response.status = status;
    response.body.assign(body.begin(), body.end());
    return response;
  }

  static Response shown(const std::string& id, Grind& grind) {
    LinkSession session = testing::pending_session();
    session.session = id;
    if (grind.challenge) {
      // The claim with the service's own key revealed: the device shows that key's digits. They
      // miss, so the next read shows the session unclaimed again.
      session.challenge = std::exchange(grind.challenge, std::nullopt);
      session.public_key = keys::to_b64url(grind.key);
      session.nonce = keys::to_b64url(grind.nonce);
      session.commitment = keys::to_b64url(link_commitment(grind.key, grind.nonce));
      return ok(json::to_json(session));
    }
    // Unclaimed, under a commitment to a key of its own made for the next claim.
    grind.key = crypto::random_bytes(kLinkKeySize).expose();
    grind.nonce = crypto::random_bytes(32).expose();
    session.commitment = keys::to_b64url(link_commitment(grind.key, grind.nonce));
    return ok(json::to_json(session));
  }

  Miss miss_;
  std::map<std::string, Grind> sessions_;
  std::size_t claims_ = 0;
};

async::Task<Result<Response>> serve(std::shared_ptr<GrindingService> service, std::string method, std::string path,
                                    std::optional<std::string> body) {
  co_return service->answer(method, path, body);
}

async::Task<void> no_wait() { co_return; }

class GrindingTransport final : public Transport {
 public:
  explicit GrindingTransport(std::shared_ptr<GrindingService> service) : service_(std::move(service)) {}

  async::Task<Result<Response>> fetch(std::string method, std::string path, std::optional<std::string> body) override {
    return serve(service_, std::move(method), std::move(path), std::move(body));
  }
  async::Task<void> sleep(std::uint64_t) override { return no_wait(); }
  std::int64_t now() override { return service_->now; }

 private:
  std::shared_ptr<GrindingService> service_;
};

struct GrindBench {
  explicit GrindBench(GrindingService::Miss miss) : service(std::make_shared<GrindingService>(miss)) {}

  Result<LinkRequest> look_up(const std::string& session) {
    auto future = loop.spawn(account.link_request(session));
    loop.run_until_idle();
    EXPECT_TRUE(future.ready());
    auto outcome = future.take();
    if (!outcome) return std::unexpected(AccountError::state("the lookup did not end"));
    return std::move(*outcome);
  }

  std::shared_ptr<GrindingService> service;
  Account account{AccountContext{"corvane", "org-1", "alice", "d1", "sigkey",
                                 std::make_shared<GrindingTransport>(service), std::make_shared<MemoryStore>(),
                                 testing::device_seed()}};
  async::testing::TestLoop loop;
};

// The session ids a service announces one after another.
std::string announced(int n) {
  char id[32];
  std::snprintf(id, sizeof id, "link-session-%06d", n);
  return id;
}

TEST(HostileLinkService, FiftyLookupsOfOneSessionClaimItAFewTimesAtMost) {
  using Miss = GrindingService::Miss;
  struct Case {
    const char* name;
    Miss miss;
    std::size_t claims;
    int claiming;  // the lookups that claim; each one after them ends as `then` says
    std::optional<AccountError> then;  // none: answered elsewhere
  };
  const std::vector<Case> cases = {
      {"each claim refused", Miss::refused, 3, 0, std::nullopt},
      {"each claim failed", Miss::failed, 3, 3, std::nullopt},
      {"each claim taken and its digits shown", Miss::after_reveal, 1, 1, refused(std::string(kDoesNotCheckOut))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GrindBench bench(c.miss);
    for (int lookup = 0; lookup < 50; ++lookup) {
      const Result<LinkRequest> request = bench.look_up(testing::kSession);
      if (lookup < c.claiming) continue;
      if (c.then) {
        EXPECT_EQ(request, std::unexpected(*c.then)) << "lookup " << lookup;
      } else {
        ASSERT_TRUE(request.has_value()) << "lookup " << lookup << ": " << request.error();
        EXPECT_TRUE(request->elsewhere) << "lookup " << lookup;
        EXPECT_FALSE(request->code) << "lookup " << lookup;
      }
    }
    EXPECT_EQ(bench.service->claims(), c.claims);
  }
}

// Each new session costs the device one claim; the pace allows a burst, then one a minute on the
// transport's clock, and a lookup it stops says so and sends no claim.
TEST(HostileLinkService, ClaimsAcrossSessionsKeepAPace) {
  GrindBench bench(GrindingService::Miss::after_reveal);
  int next = 0;
  for (int i = 0; i < Account::kLinkClaimBurst; ++i) {
    EXPECT_TRUE(bench.look_up(announced(next++)).value().code) << "claim " << i << " of the burst";
  }
  for (int i = 0; i < 20; ++i) EXPECT_EQ(bench.look_up(announced(next++)), std::unexpected(refused(std::string(kTooManyClaims))));
  EXPECT_EQ(bench.service->claims(), static_cast<std::size_t>(Account::kLinkClaimBurst));

  bench.service->now += Account::kLinkClaimIntervalMs - 1;
  EXPECT_EQ(bench.look_up(announced(next++)), std::unexpected(refused(std::string(kTooManyClaims))));
  bench.service->now += 1;
  EXPECT_TRUE(bench.look_up(announced(next++)).value().code);
  EXPECT_EQ(bench.look_up(announced(next++)), std::unexpected(refused(std::string(kTooManyClaims))));

  // A new session every ten seconds for an hour: one claim a minute.
  const std::size_t before = bench.service->claims();
  for (int step = 0; step < 360; ++step) {
    bench.service->now += 10'000;
    (void)bench.look_up(announced(next++));
  }
  EXPECT_EQ(bench.service->claims() - before, 60U);
}

}  // namespace
}  // namespace corvane::account
