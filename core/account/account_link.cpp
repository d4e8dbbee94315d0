// This device's side of a device link: starting a session, revealing the link key once another
// device claimed it, and completing with the personal key and pins it was sent.
#include <cstddef>
#include <mutex>
#include <string>
#include <utility>

#include "account/account.h"
#include "account/account_texts.h"
#include "account/answers.h"
#include "account/b64.h"
#include "account/link_ids.h"
#include "account/link_records.h"
#include "account/pins.h"
#include "account/requests.h"
#include "account/store_json.h"
#include "crypto/random.h"
#include "json/read.h"
#include "json/write.h"
#include "keys/aead_seal.h"
#include "keys/base64.h"
#include "keys/frame.h"
#include "keys/key_pair.h"
#include "keys/link_seal.h"
#include "keys/link_texts.h"

namespace corvane::account {
namespace {

constexpr std::size_t kNonceSize = 32;

json::Value start_body(const std::string& device, const crypto::Bytes& commitment) {
  json::Value::Object body;
  body.emplace("device", device);
  body.emplace("commitment", keys::to_b64url(commitment));
  return body;
}

json::Value reveal_body(const crypto::Bytes& public_key, const crypto::Bytes& nonce) {
  json::Value::Object body;
  body.emplace("publicKey", keys::to_b64url(public_key));
  body.emplace("nonce", keys::to_b64url(nonce));
  return body;
}

// What a poll needs of the pending link, copied out under the lock.
struct PendingCopy {
  std::string session;
  crypto::Bytes public_key;
  crypto::Bytes nonce;
  bool digits_known = false;
};

}  // namespace

async::Task<Result<LinkStart>> Account::start_link() {
  keys::Result<crypto::HpkeKeyPair> pair = keys::new_key_pair(true);
  if (!pair) co_return std::unexpected(AccountError(std::move(pair.error())));
  crypto::Bytes nonce = crypto::random_bytes(kNonceSize).expose();
  json::Value body = start_body(device_, link_commitment(pair->public_key, nonce));
  // On every failure below, `pair` goes out of scope and its private key is wiped.
  Result<Response> answer = co_await send_json(*transport_, "POST", "/link-sessions", std::move(body));
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  Result<StartedSession> started = parse_answer<StartedSession>(*answer);
  if (!started) co_return std::unexpected(std::move(started.error()));
  // The id goes into every later request path and into the QR text.
  if (!is_link_session_id(started->session)) {
    co_return std::unexpected(AccountError::state("link session id isn't valid"));
  }

  LinkStart start;
  start.session = started->session;
  start.qr = keys::link_qr_v2(started->session, pair->public_key);
  PendingLink pending;
  pending.session = std::move(started->session);
  pending.private_key = std::move(pair->private_key);
  pending.public_key = std::move(pair->public_key);
  pending.nonce = std::move(nonce);
  {
    // The link it replaces is wiped as it goes.
    const std::lock_guard lock(link_mutex_);
    pending_link_ = std::move(pending);
  }
  co_return start;
}

std::optional<std::string> Account::drop_pending_link() {
  std::optional<PendingLink> dropped;
  {
    const std::lock_guard lock(link_mutex_);
    dropped = std::exchange(pending_link_, std::nullopt);
  }
  if (!dropped) return std::nullopt;
  return std::move(dropped->session);
}

std::optional<PendingLink> Account::take_pending_link(const std::string& session) {
  const std::lock_guard lock(link_mutex_);
  // A link started again since the poll began is not this poll's to take.
  if (!pending_link_ || pending_link_->session != session) return std::nullopt;
  std::optional<PendingLink> taken = std::move(pending_link_);
  pending_link_.reset();
  return taken;
}

async::Task<Result<LinkState>> Account::check_link() {
  PendingCopy copy;
  {
    const std::lock_guard lock(link_mutex_);
    if (!pending_link_) co_return LinkState::Waiting;
    copy.session = pending_link_->session;
    copy.public_key = pending_link_->public_key;
    copy.nonce = pending_link_->nonce;
    copy.digits_known = pending_link_->digits.has_value();
  }

  const std::string path = "/link-sessions/" + copy.session;
  Result<Response> answer = co_await get(*transport_, path + "/result");
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  Result<LinkResult> result = parse_answer<LinkResult>(*answer);
  if (!result) co_return std::unexpected(std::move(result.error()));

  if (result->status == "pending") {
    if (!result->challenge || copy.digits_known) co_return LinkState::Waiting;
    if (result->revealed != true) {
      json::Value body = reveal_body(copy.public_key, copy.nonce);
      Result<Response> revealed = co_await send_json(*transport_, "POST", path + "/reveal", std::move(body));
      if (!revealed) co_return std::unexpected(std::move(revealed.error()));
      // Answered (or its claim dropped) between the read and the reveal: the next read says how.
      if (revealed->status == 409) co_return LinkState::Waiting;
      if (Result<void> ok = transport::ok_empty(*revealed); !ok) co_return std::unexpected(std::move(ok.error()));
    }
    Result<crypto::Bytes> challenge = b64::decode(*result->challenge, "challenge");
    if (!challenge) co_return std::unexpected(std::move(challenge.error()));
    std::string digits = link_code_v2(copy.session, copy.public_key, *challenge);
    {
      const std::lock_guard lock(link_mutex_);
      if (pending_link_ && pending_link_->session == copy.session) pending_link_->digits = std::move(digits);
    }
    co_return LinkState::Waiting;
  }
  if (result->status == "denied") co_return LinkState::Denied;
  if (result->status != "approved" || !result->sealed) co_return LinkState::Waiting;

  // From here on the pending link is gone whatever happens: a failed completion needs a new link.
  std::optional<PendingLink> pending = take_pending_link(copy.session);
  if (!pending) co_return LinkState::Waiting;  // another poll took it first
  Result<crypto::Bytes> sealed = b64::decode(*result->sealed, "sealed");
  if (!sealed) co_return std::unexpected(std::move(sealed.error()));
  keys::Result<keys::PersonalKey> key =
      keys::open_link(pending->private_key.view(), pending->public_key, pending->session, *sealed);
  pending.reset();
  if (!key) co_return std::unexpected(AccountError(std::move(key.error())));

  Result<AccountStatus> status = co_await fetch_status();
  if (!status) co_return std::unexpected(std::move(status.error()));
  const bool ours = status->personal && status->personal->version == key->version &&
                    status->personal->public_key == keys::to_b64url(key->public_key);
  if (!ours) {
    co_return std::unexpected(refused("The key this device was sent isn't this account's. Try linking again."));
  }
  if (Result<void> stored = set_personal(*key); !stored) co_return std::unexpected(std::move(stored.error()));
  if (result->pins) {
    // A device that cannot take over the pins is still linked: it pins members as it meets them.
    if (std::optional<crypto::Bytes> pins = keys::from_b64url(*result->pins)) {
      (void)take_pins(*key, copy.session, *pins);
    }
  }
  Result<AccountStatus> synced = co_await sync_keys();
  if (!synced) co_return std::unexpected(std::move(synced.error()));
  // The person's earlier membership keys open the envelopes sealed to them; a device that cannot
  // have them now is linked all the same, and reads what the current one opens.
  (void)co_await keep_old_memberships();
  co_return LinkState::Linked;
}

std::optional<std::string> Account::link_digits() const {
  const std::lock_guard lock(link_mutex_);
  if (!pending_link_) return std::nullopt;
  return pending_link_->digits;
}

Result<void> Account::take_pins(const keys::PersonalKey& personal, std::string_view session, crypto::ByteView sealed) {
  Result<crypto::SecretBytes> key = pins_key(personal.private_key.view(), session);
  if (!key) return std::unexpected(std::move(key.error()));
  const crypto::Bytes associated = keys::frame({kPinsLabel, product_, org_, session});
  keys::Result<crypto::SecretBytes> plaintext = keys::aead_open(key->view(), associated, sealed);
  key->clear();
  if (!plaintext) return std::unexpected(AccountError(std::move(plaintext.error())));
  auto body = json::read<LinkPinsBody>(plaintext->view());
  if (!body) return std::unexpected(AccountError::state("pins"));

  // One read-merge-write, so that no pin checked meanwhile is lost.
  const std::lock_guard lock(pins_mutex_);
  Pins all = pins();
  if (body->members) {
    for (const auto& [user, value] : *body->members) {
      if (all.contains(user)) continue;  // a received pin never replaces one held here
      auto pin = json::read<Pin>(json::to_json(value));
      if (pin) all.emplace(user, std::move(*pin));
    }
  }
  if (Result<void> written = put_json(*store_, pins_store_key(), all); !written) {
    return std::unexpected(std::move(written.error()));
  }
  if (body->org_recovery) {
    auto received = json::read<OrgPin>(json::to_json(*body->org_recovery));
    if (received && !get_json<OrgPin>(*store_, org_pin_key())) {
      if (Result<void> written = put_json(*store_, org_pin_key(), *received); !written) {
        return std::unexpected(std::move(written.error()));
      }
    }
  }
  return {};
}

}  // namespace corvane::account
