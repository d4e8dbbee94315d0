#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/kit/http/Base64URL.h"
#include "app/kit/signin/AuthError.h"
#include "app/kit/signin/SignInAccess.h"

namespace corvane::app::kit::testing {

// A token set whose access token is an unsigned JWT naming `subject` in `organization`.
inline TokenSet tokensFor(const std::string& subject, const std::string& organization, const std::string& tag) {
  const std::string payload = R"({"sub":")" + subject + R"(","org_id":")" + organization + R"("})";
  const std::string access =
      "eyJhbGciOiJub25lIn0." + Base64URL::encode(Bytes(payload.begin(), payload.end())) + "." + tag;
  return TokenSet{access, "refresh-" + tag, std::nullopt, "Bearer", Date(std::chrono::hours(24 * 365 * 60)), 0};
}

// A sign-in session of canned tokens: `validTokens` gives `current`, `refresh` moves to `refreshed`
// (or fails with `refreshFailure`); "Authorization" is "Bearer " and the access token. It counts
// and records what it is asked.
class FakeSignIn final : public SignInAccess {
 public:
  FakeSignIn() : current(tokensFor("u1", "o1", "first")), refreshed(tokensFor("u1", "o1", "second")) {}

  async::Task<TokenSet> validTokens() override {
    std::unique_lock lock(mutex);
    ++validCalls;
    if (tokensFailure) throw *tokensFailure;
    co_return current;
  }
  async::Task<TokenSet> refresh() override {
    std::unique_lock lock(mutex);
    ++refreshCalls;
    if (refreshFailure) throw *refreshFailure;
    current = refreshed;
    co_return current;
  }
  async::Task<HeaderList> authorizationHeaders(TokenSet tokens, std::string method, std::string url) override {
    std::unique_lock lock(mutex);
    headerCalls.push_back({tokens.accessToken, method, url});
    if (headersFailure) throw *headersFailure;
    co_return HeaderList{{"Authorization", "Bearer " + tokens.accessToken}};
  }
  async::Task<void> updateDPoPNonce(std::optional<std::string> nonce) override {
    std::unique_lock lock(mutex);
    nonces.push_back(std::move(nonce));
    co_return;
  }
  async::Task<std::optional<Principal>> principal() override {
    std::unique_lock lock(mutex);
    if (principalNow) co_return *principalNow;
    co_return current.principal();
  }

  struct HeaderCall {
    std::string accessToken;
    std::string method;
    std::string url;
  };

  std::mutex mutex;
  TokenSet current;
  TokenSet refreshed;
  std::optional<AuthError> tokensFailure;
  std::optional<AuthError> refreshFailure;
  std::optional<AuthError> headersFailure;
  // When set, the session's principal whatever the tokens say (someone else signed in meanwhile).
  std::optional<std::optional<Principal>> principalNow;
  int validCalls = 0;
  int refreshCalls = 0;
  std::vector<HeaderCall> headerCalls;
  std::vector<std::optional<std::string>> nonces;
};

}  // namespace corvane::app::kit::testing
