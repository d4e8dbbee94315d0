// This account's current membership key as it publishes it, so that the application can tell the
// service's copy of it from a key the service made up.
#include <string>
#include <utility>

#include "chat/chat_client.h"
#include "json/write.h"
#include "keys/base64.h"
#include "keys/membership_key.h"
#include "session/account_requests.h"
#include "session/chat_session.h"
#include "session/chat_to_export.h"

namespace corvane::session {

SessionResult<std::string> ChatSession::own_member_key() const {
  auto held = client_->account().membership();
  if (!held) return std::unexpected(native_error(held.error()));
  if (!*held) return std::unexpected(state_error("no membership key yet"));
  const keys::MembershipSecret& membership = **held;
  keys::Result<crypto::Bytes> signing_key = keys::membership_signing_key(membership);
  if (!signing_key) return std::unexpected(native_error(account::AccountError(std::move(signing_key.error()))));
  // The same texts the account client puts into PUT /account/membership.
  json::Value::Object key;
  key.emplace("publicKey", keys::to_b64url(membership.public_key));
  key.emplace("signingKey", keys::to_b64url(*signing_key));
  return json::json_text(json::Value(std::move(key)));
}

}  // namespace corvane::session
