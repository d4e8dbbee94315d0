/*
 * Forwards each operation to the held session and awaits it there, so a result or a failure
 * reaches the caller just as the session produced it; the ordering of jobs and the sharing of one
 * refresh stay with the session.
 */
#include "app/kit/signin/AuthSessionAccess.h"

#include <utility>

namespace corvane::app::kit {

async::Task<TokenSet> AuthSessionAccess::validTokens() { co_return co_await session_->validTokens(); }

async::Task<TokenSet> AuthSessionAccess::refresh() { co_return co_await session_->refresh(); }

async::Task<HeaderList> AuthSessionAccess::authorizationHeaders(TokenSet tokens, std::string method, std::string url) {
  co_return co_await session_->authorizationHeaders(std::move(tokens), std::move(method), std::move(url));
}

async::Task<void> AuthSessionAccess::updateDPoPNonce(std::optional<std::string> nonce) {
  co_await session_->updateDPoPNonce(std::move(nonce));
}

async::Task<std::optional<Principal>> AuthSessionAccess::principal() { co_return co_await session_->principal(); }

}  // namespace corvane::app::kit
