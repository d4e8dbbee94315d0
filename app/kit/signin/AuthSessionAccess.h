#pragma once

#include <memory>

#include "app/kit/signin/AuthSession.h"
#include "app/kit/signin/SignInAccess.h"

namespace corvane::app::kit {

// The sign-in session of an audience as the API client, the chat transport and the socket use it.
class AuthSessionAccess final : public SignInAccess {
 public:
  explicit AuthSessionAccess(std::shared_ptr<AuthSession> session) : session_(std::move(session)) {}

  async::Task<TokenSet> validTokens() override;
  async::Task<TokenSet> refresh() override;
  async::Task<HeaderList> authorizationHeaders(TokenSet tokens, std::string method, std::string url) override;
  async::Task<void> updateDPoPNonce(std::optional<std::string> nonce) override;
  async::Task<std::optional<Principal>> principal() override;

  const std::shared_ptr<AuthSession>& session() const noexcept { return session_; }

 private:
  std::shared_ptr<AuthSession> session_;
};

}  // namespace corvane::app::kit
