#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "account/account.h"
#include "account/account_texts.h"
#include "account/link_records.h"
#include "account/tests/account_fixture.h"
#include "async/testing/fake_transport.h"
#include "async/testing/test_loop.h"
#include "crypto/hpke.h"
#include "json/read.h"
#include "json/value.h"
#include "json/write.h"
#include "keys/base64.h"
#include "keys/key_pair.h"

// What the tests of both ends of a device link share: an Account over a scripted fake transport,
// a loop that runs its operations step by step, and a new device's link key and nonce.
namespace corvane::account::testing {

inline constexpr const char* kSession = "link-session-0001";

// A new device's side of a link as the approving device sees it.
struct NewDeviceKey {
  crypto::HpkeKeyPair pair;
  crypto::Bytes nonce = crypto::Bytes(32, 7);

  static NewDeviceKey make() {
    auto pair = keys::new_key_pair(true);
    EXPECT_TRUE(pair.has_value());
    return {std::move(*pair)};
  }
  [[nodiscard]] std::string commitment() const { return keys::to_b64url(link_commitment(pair.public_key, nonce)); }
};

// The session as GET /link-sessions/{id} shows it before anyone claimed it.
inline LinkSession pending_session(const std::string& commitment = "commitment") {
  LinkSession session;
  session.session = kSession;
  session.device = "d2";
  session.created_at = "2026-12-13T10:00:00Z";
  session.commitment = commitment;
  session.status = "pending";
  session.browser = "Firefox";
  session.os = "Linux";
  return session;
}

class LinkFixture : public ::testing::Test, protected AccountFixture {
 protected:
  async::testing::FakeTransport& fake() { return transport->fake(); }

  // Runs an operation whose answers are all scripted; it must finish.
  template <class T>
  Result<T> run(async::Task<Result<T>> operation) {
    auto future = loop.spawn(std::move(operation));
    loop.run_until_idle();
    EXPECT_TRUE(future.ready()) << "the operation waits for an answer that was not scripted";
    if (!future.ready()) return std::unexpected(AccountError::state("the operation did not finish"));
    auto outcome = future.take();
    if (!outcome) return std::unexpected(AccountError::state("the operation did not finish"));
    return std::move(*outcome);
  }

  // Answers the request that waits and lets the operations go on.
  void reply(std::string body, std::uint16_t status = 200) {
    ASSERT_TRUE(fake().answer_next(async::testing::HttpAnswer{status, std::move(body)}));
    loop.run_until_idle();
  }
  void script(std::string body, std::uint16_t status = 200) {
    fake().script(async::testing::HttpAnswer{status, std::move(body)});
  }

  [[nodiscard]] std::vector<async::testing::RecordedRequest> requests() { return fake().requests(); }
  [[nodiscard]] async::testing::RecordedRequest last_request() {
    const auto all = requests();
    EXPECT_FALSE(all.empty());
    return all.empty() ? async::testing::RecordedRequest{} : all.back();
  }
  [[nodiscard]] std::vector<std::string> paths() {
    std::vector<std::string> out;
    for (const auto& request : requests()) out.push_back(request.method + " " + request.path);
    return out;
  }

  // A text member of the JSON body of a recorded request.
  static std::string body_text(const async::testing::RecordedRequest& request, const std::string& key) {
    if (!request.body) return {};
    auto value = json::parse_json_value(*request.body);
    if (!value || !value->as_object()) return {};
    const auto found = value->as_object()->find(key);
    if (found == value->as_object()->end() || !found->second.as_text()) return {};
    return *found->second.as_text();
  }

  async::testing::TestLoop loop;
};

}  // namespace corvane::account::testing
