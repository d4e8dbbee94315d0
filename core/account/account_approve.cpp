// The approving device's side of a device link: claiming the new device's session, checking the
// link key it reveals, and sending it the personal key and this device's pins.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "account/account.h"
#include "account/account_texts.h"
#include "account/answers.h"
#include "account/b64.h"
#include "account/key_kind.h"
#include "account/link_ids.h"
#include "account/link_records.h"
#include "account/pins.h"
#include "account/requests.h"
#include "account/store_json.h"
#include "async/async_mutex.h"
#include "crypto/random.h"
#include "json/write.h"
#include "keys/aead_seal.h"
#include "keys/base64.h"
#include "keys/frame.h"
#include "keys/link_seal.h"

namespace corvane::account {
namespace {

constexpr std::size_t kChallengeSize = 32;
// A service that keeps refusing claims without showing anyone else's challenge would otherwise be
// asked for ever; after this many claims of one session, across lookups, the request counts as
// answered elsewhere.
constexpr int kMaxClaims = 3;
constexpr std::string_view kDoesNotCheckOut =
    "This sign-in request doesn't check out. Don't approve it; choose This wasn't me.";
constexpr std::string_view kTooManyClaims = "Too many sign-in requests came at once. Wait a minute, then try again.";
constexpr std::string_view kBadSession = "link session id isn't valid";
constexpr std::string_view kOtherSession = "unexpected answer: another link session";

LinkRequest request_of(const LinkSession& session) {
  LinkRequest request;
  request.session = session.session;
  request.device = session.device;
  request.created_at = session.created_at;
  request.browser = session.browser;
  request.os = session.os;
  request.city = session.city;
  request.country = session.country;
  return request;
}

LinkRequest answered_elsewhere(const LinkSession& session) {
  LinkRequest request = request_of(session);
  request.elsewhere = true;
  return request;
}

json::Value challenge_body(const crypto::Bytes& challenge) {
  json::Value::Object body;
  body.emplace("challenge", keys::to_b64url(challenge));
  return body;
}

json::Value approval_body(const crypto::Bytes& sealed, std::uint64_t personal_version, std::string_view method,
                          const crypto::Bytes& pins) {
  json::Value::Object body;
  body.emplace("sealed", keys::to_b64url(sealed));
  body.emplace("personalVersion", personal_version);
  body.emplace("method", method == "qr" ? "qr" : "approval");
  body.emplace("pins", keys::to_b64url(pins));
  return body;
}

json::Value pin_value(const Pin& pin) {
  json::Value::Object value;
  value.emplace("version", pin.version);
  value.emplace("signingKey", pin.signing_key);
  value.emplace("publicKey", pin.public_key);
  return value;
}

}  // namespace

Account::SessionClaims Account::session_claims(const std::string& session) const {
  const std::lock_guard lock(challenges_mutex_);
  const auto found = link_claims_.find(session);
  return found == link_claims_.end() ? SessionClaims{} : found->second;
}

std::optional<crypto::Bytes> Account::begin_claim(const std::string& session, const std::string& commitment) {
  const std::int64_t now = transport_->now();
  crypto::Bytes challenge = crypto::random_bytes(kChallengeSize).expose();
  const std::lock_guard lock(challenges_mutex_);
  if (!claim_pace_.take(now)) return std::nullopt;
  SessionClaims& claims = link_claims_[session];
  ++claims.posted;
  claims.claim = LinkClaim{challenge, commitment};
  return challenge;
}

void Account::claim_taken(const std::string& session, const crypto::Bytes& challenge) {
  const std::lock_guard lock(challenges_mutex_);
  const auto found = link_claims_.find(session);
  if (found != link_claims_.end() && found->second.claim && found->second.claim->challenge == challenge) {
    found->second.taken = true;
  }
}

void Account::forget_link_claim(const std::string& session, const crypto::Bytes& challenge) {
  const std::lock_guard lock(challenges_mutex_);
  const auto found = link_claims_.find(session);
  if (found != link_claims_.end() && found->second.claim && found->second.claim->challenge == challenge) {
    found->second.claim.reset();
  }
}

async::Task<Result<LinkRequest>> Account::link_request(std::string session) {
  if (!is_link_session_id(session)) co_return std::unexpected(AccountError::state(std::string(kBadSession)));
  const async::AsyncMutex::Guard guard = co_await link_lookup_lock_.lock();
  const std::string path = "/link-sessions/" + session;
  for (;;) {
    Result<Response> answer = co_await get(*transport_, path);
    if (!answer) co_return std::unexpected(std::move(answer.error()));
    Result<LinkSession> read = parse_answer<LinkSession>(*answer);
    if (!read) co_return std::unexpected(std::move(read.error()));
    const LinkSession& current = *read;
    // The digits and the approval are bound to the session asked for: an answer about another
    // session must not be claimed, checked or shown under its name.
    if (current.session != session) co_return std::unexpected(AccountError::state(std::string(kOtherSession)));
    const SessionClaims mine = session_claims(session);

    // Unclaimed, also after a claim of this device that never reached the service.
    if (!current.challenge && current.status == "pending") {
      // The service took a claim of this device: the session is never nobody's again.
      if (mine.taken) co_return std::unexpected(refused(std::string(kDoesNotCheckOut)));
      if (mine.posted >= kMaxClaims) co_return answered_elsewhere(current);
      // Kept before it is sent: a lookup that ends while the answer is on its way (its task freed)
      // leaves a claim the service may have taken, and the next lookup must know it for its own.
      const std::optional<crypto::Bytes> challenge = begin_claim(session, current.commitment);
      if (!challenge) co_return std::unexpected(refused(std::string(kTooManyClaims)));
      json::Value body = challenge_body(*challenge);
      Result<Response> claimed = co_await send_json(*transport_, "POST", path + "/challenge", std::move(body));
      if (!claimed) co_return std::unexpected(std::move(claimed.error()));
      Result<ChallengeAccepted> accepted = parse_answer<ChallengeAccepted>(*claimed);
      if (!accepted) co_return std::unexpected(std::move(accepted.error()));
      if (accepted->accepted) {
        claim_taken(session, *challenge);
      } else {
        forget_link_claim(session, *challenge);
      }
      // Read the session again whatever the answer: it shows whose challenge the service took.
      continue;
    }

    if (!mine.claim || !current.challenge || *current.challenge != keys::to_b64url(mine.claim->challenge)) {
      co_return answered_elsewhere(current);
    }
    const LinkClaim& claim = *mine.claim;
    if (!mine.taken) claim_taken(session, claim.challenge);
    // Checked against the commitment kept with the claim, before and after the reveal: one shown
    // later may be for a key the service ground out after seeing the challenge.
    if (current.commitment != claim.commitment) co_return std::unexpected(refused(std::string(kDoesNotCheckOut)));
    LinkRequest request = request_of(current);
    if (!current.public_key || !current.nonce) co_return request;  // not revealed yet

    Result<crypto::Bytes> link_key = b64::decode(*current.public_key, "link key");
    if (!link_key) co_return std::unexpected(std::move(link_key.error()));
    Result<crypto::Bytes> nonce = b64::decode(*current.nonce, "nonce");
    if (!nonce) co_return std::unexpected(std::move(nonce.error()));
    if (keys::to_b64url(link_commitment(*link_key, *nonce)) != claim.commitment) {
      co_return std::unexpected(refused(std::string(kDoesNotCheckOut)));
    }
    request.code = link_code_v2(session, *link_key, claim.challenge);
    request.link_key = std::move(*link_key);
    co_return request;
  }
}

async::Task<Result<void>> Account::approve_link(LinkRequest request, std::string method) {
  if (!is_link_session_id(request.session)) {
    co_return std::unexpected(AccountError::state(std::string(kBadSession)));
  }
  // The personal key's private bytes are wiped when `personal` goes, on every path.
  Result<std::optional<keys::PersonalKey>> personal = this->personal();
  if (!personal) co_return std::unexpected(std::move(personal.error()));
  if (!*personal) co_return std::unexpected(refused("This device is not linked itself."));
  if (!request.link_key) co_return std::unexpected(refused("Wait for the new device to show its number first."));
  if (is_classic(*request.link_key))
    co_return std::unexpected(refused("That device needs the latest app to be linked."));

  const keys::PersonalKey& key = **personal;
  keys::Result<crypto::Bytes> sealed = keys::seal_for_link(*request.link_key, request.session, key);
  if (!sealed) co_return std::unexpected(AccountError(std::move(sealed.error())));
  Result<crypto::Bytes> pins = seal_pins(key, request.session);
  if (!pins) co_return std::unexpected(std::move(pins.error()));

  json::Value body = approval_body(*sealed, key.version, method, *pins);
  std::string path = "/link-sessions/" + request.session + "/approve";
  Result<Response> answer = co_await send_json(*transport_, "POST", std::move(path), std::move(body));
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  if (Result<void> ok = transport::ok_empty(*answer); !ok) co_return std::unexpected(std::move(ok.error()));
  {
    // The claim goes, what was done with the session stays: it is never claimed again.
    const std::lock_guard lock(challenges_mutex_);
    const auto found = link_claims_.find(request.session);
    if (found != link_claims_.end()) found->second.claim.reset();
  }
  co_return Result<void>{};
}

Result<crypto::Bytes> Account::seal_pins(const keys::PersonalKey& personal, std::string_view session) const {
  const std::optional<OrgPin> org_pin = get_json<OrgPin>(*store_, org_pin_key());
  json::Value::Object members;
  for (const auto& [user, pin] : pins()) members.emplace(user, pin_value(pin));
  json::Value::Object body;
  body.emplace("members", std::move(members));
  if (org_pin) {
    json::Value::Object org;
    org.emplace("version", org_pin->version);
    org.emplace("publicKey", org_pin->public_key);
    body.emplace("orgRecovery", std::move(org));
  } else {
    body.emplace("orgRecovery", nullptr);
  }
  const crypto::SecretBytes plaintext = json::to_json_secret(json::Value(std::move(body)));

  Result<crypto::SecretBytes> key = pins_key(personal.private_key.view(), session);
  if (!key) return std::unexpected(std::move(key.error()));
  const crypto::Bytes associated = keys::frame({kPinsLabel, product_, org_, session});
  keys::Result<crypto::Bytes> sealed = keys::aead_seal(key->view(), associated, plaintext.view());
  if (!sealed) return std::unexpected(AccountError(std::move(sealed.error())));
  return std::move(*sealed);
}

}  // namespace corvane::account
