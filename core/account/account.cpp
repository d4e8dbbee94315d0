/*
 * Keeps the person's keys and the pinned keys of other members as named records in one store, and
 * makes the signatures and derived keys that rest on them. Reads decode the record anew, and a
 * successful write of a key moves a counter. The trust checks load the whole pin map under one
 * mutex, let vouched_for decide, and write the map back before they report a new key as trusted.
 * Proofs are signed with the device seed, while a recovery grant is opened with a membership
 * picked by version.
 */
#include "account/account.h"

#include <iterator>
#include <mutex>
#include <string>
#include <utility>

#include "account/account_texts.h"
#include "account/b64.h"
#include "account/pins.h"
#include "account/store_json.h"
#include "crypto/hash.h"
#include "crypto/hkdf.h"
#include "keys/base64.h"
#include "keys/frame.h"
#include "keys/recovery_key.h"
#include "keys/signing.h"

namespace corvane::account {
namespace {

// Names no organisation, unlike the membership and pin records: accounts of several organisations
// over one store share this personal key.
constexpr std::string_view kPersonalKey = "account:personal";

json::Value proof_object(const std::string& device, std::string sig, std::int64_t ts) {
  json::Value::Object object;
  object.emplace("device", device);
  object.emplace("sig", std::move(sig));
  object.emplace("ts", ts);
  return object;
}

}  // namespace

Account::Account(AccountContext context)
    : product_(std::move(context.product)),
      org_(std::move(context.org)),
      user_(std::move(context.user)),
      device_(std::move(context.device)),
      signature_key_(std::move(context.signature_key)),
      transport_(std::move(context.transport)),
      store_(std::move(context.store)),
      seed_(std::move(context.seed)) {}

keys::MembershipContext Account::ctx() const { return {product_, org_, user_}; }

// `org_version` is the version of the organisation recovery key, not that of a membership.
keys::GrantContext Account::grant_ctx(std::uint64_t org_version, std::string admin) const {
  return {product_, org_, org_version, std::move(admin)};
}

Result<std::optional<keys::PersonalKey>> Account::personal() const {
  const std::optional<crypto::SecretBytes> stored = store_->get(kPersonalKey);
  if (!stored) return std::nullopt;
  auto key = keys::decode_personal_key(stored->view());
  if (!key) return std::unexpected(AccountError(std::move(key.error())));
  return std::optional<keys::PersonalKey>(std::move(*key));
}

Result<void> Account::set_personal(const keys::PersonalKey& key) const {
  // The encoding holds the private key: it is wiped when the store's copy has been taken.
  crypto::SecretBytes encoded = keys::encode_personal_key(key);
  Result<void> stored = store_->put(kPersonalKey, encoded.clone());
  // Moves only after the store took the key, so whoever sees the new count can already read the
  // new key.
  if (stored) ++key_changes_;
  return stored;
}

// The closing colon ends the organisation's name: the prefix for "a" is "account:membership:a:",
// which does not match "account:membership:ab:3".
std::string Account::membership_prefix() const { return "account:membership:" + org_ + ":"; }

Result<std::map<std::uint64_t, keys::MembershipSecret>> Account::memberships() const {
  std::map<std::uint64_t, keys::MembershipSecret> found;
  for (const std::string& name : store_->list(membership_prefix())) {
    const std::optional<crypto::SecretBytes> stored = store_->get(name);
    if (!stored) continue;  // removed since the listing
    auto key = keys::decode_membership(stored->view());
    // One unreadable record fails the whole call. Skipping it could make membership() pass off an
    // older version as the newest.
    if (!key) return std::unexpected(AccountError(std::move(key.error())));
    const std::uint64_t version = key->version;
    found.insert_or_assign(version, std::move(*key));
  }
  return found;
}

Result<std::optional<keys::MembershipSecret>> Account::membership() const {
  auto all = memberships();
  if (!all) return std::unexpected(std::move(all.error()));
  if (all->empty()) return std::nullopt;
  // The map is ordered by number, so its last entry is the newest: of 9 and 10 it is 10, although
  // "10" sorts before "9" as text. std::prev needs the check for an empty map above.
  return std::optional<keys::MembershipSecret>(std::move(std::prev(all->end())->second));
}

Result<void> Account::keep_membership(const keys::MembershipSecret& key) const {
  crypto::SecretBytes encoded = keys::encode_membership(key);
  Result<void> stored = store_->put(membership_prefix() + std::to_string(key.version), encoded.clone());
  if (stored) ++key_changes_;
  return stored;
}

std::string Account::pins_store_key() const { return "account:pins:" + org_; }

std::string Account::org_pin_key() const { return "account:org-recovery:" + org_; }

Pins Account::pins() const { return get_json<Pins>(*store_, pins_store_key()).value_or(Pins{}); }

// Only decides: the caller holds the pins lock and writes the pin. A key must be signed in its own
// user's name, whoever presents it.
bool Account::vouched_for(const PublishedKey& key, const std::optional<Pin>& pin) const {
  if (!key.signing_key || !key.sig || !key.signed_by || *key.signed_by != key.user) return false;
  // First use trusts the key's own signing key; after that only the pinned, older version may
  // vouch for a newer one.
  std::string_view verifying_text;
  if (!pin) {
    verifying_text = *key.signing_key;
  } else if (pin->version < key.version) {
    verifying_text = pin->signing_key;
  } else {
    // Callers have already accepted an exact match with the pin, so this is a replay or a swap:
    // with version 4 pinned, version 3 and a different key under version 4 both end here, while 5
    // goes on to the signature check.
    return false;
  }
  const std::optional<crypto::Bytes> verifying_key = keys::from_b64url(verifying_text);
  const std::optional<crypto::Bytes> signature = keys::from_b64url(*key.sig);
  if (!verifying_key || !signature) return false;
  // The signed text covers the new signing key too, since that key becomes the pin and vouches for
  // the next version.
  const std::string text =
      membership_key_bytes(product_, org_, key.user, key.public_key, *key.signing_key, key.version);
  return keys::verify(*verifying_key, crypto::as_bytes(text), *signature);
}

Result<bool> Account::verified_member(const PublishedKey& key) {
  // One read-decide-write between concurrent checks, so no pin is lost or overtaken.
  const std::lock_guard lock(pins_mutex_);
  Pins all = pins();
  std::optional<Pin> pin;
  if (const auto found = all.find(key.user); found != all.end()) pin = found->second;
  if (pin && pin->version == key.version && pin->public_key == key.public_key) return true;
  if (!vouched_for(key, pin)) return false;
  // The signing key is present here, because vouched_for refuses a key without one.
  all.insert_or_assign(key.user, Pin{key.version, *key.signing_key, key.public_key});
  if (auto written = put_json(*store_, pins_store_key(), all); !written) {
    // Without a written pin the answer is an error, not true: the next check would otherwise start
    // again from the old pin.
    return std::unexpected(std::move(written.error()));
  }
  return true;
}

Result<std::vector<bool>> Account::verified_members(std::span<const PublishedKey> keys) {
  // The mutex is not recursive, so this loop cannot call verified_member and repeats its steps.
  const std::lock_guard lock(pins_mutex_);
  Pins all = pins();
  std::vector<bool> trusted;
  trusted.reserve(keys.size());
  bool changed = false;
  for (const PublishedKey& key : keys) {
    std::optional<Pin> pin;
    if (const auto found = all.find(key.user); found != all.end()) pin = found->second;
    if (pin && pin->version == key.version && pin->public_key == key.public_key) {
      trusted.push_back(true);
      continue;
    }
    if (!vouched_for(key, pin)) {
      trusted.push_back(false);
      continue;
    }
    // Later keys of the same answer are judged against this pin. For a user without a pin,
    // versions 1 then 2 are both trusted if 1's signing key signed 2; in the order 2 then 1, the 1
    // is refused.
    all.insert_or_assign(key.user, Pin{key.version, *key.signing_key, key.public_key});
    changed = true;
    trusted.push_back(true);
  }
  if (changed) {
    if (auto written = put_json(*store_, pins_store_key(), all); !written) {
      return std::unexpected(std::move(written.error()));
    }
  }
  return trusted;
}

Result<json::Value> Account::proof(std::string_view kind) const {
  // Read once, because the signed text and the "ts" sent beside it must carry the same time.
  const std::int64_t now = transport_->now();
  // `kind` enters only the signed text and not the returned object, so the receiver has to know
  // which kind it expects.
  const std::string text = account_proof_bytes(product_, device_, kind, now);
  auto signature = keys::sign(seed_.view(), crypto::as_bytes(text));
  if (!signature) return std::unexpected(AccountError(std::move(signature.error())));
  return proof_object(device_, keys::to_b64url(*signature), now);
}

keys::SecretText Account::new_recovery_key() {
  // The raw bytes are wiped when the key goes out of scope; only the text leaves.
  keys::NewRecoveryKey key = keys::new_recovery_key();
  return std::move(key.code);
}

Result<std::optional<crypto::SecretBytes>> Account::org_recovery_private(const AccountStatus& status,
                                                                         const keys::MembershipSecret& fallback) const {
  if (!status.org_recovery || !status.org_recovery->grant) return std::nullopt;
  const OrgRecoveryStatus& org_recovery = *status.org_recovery;
  const Grant& grant = *org_recovery.grant;
  auto stored = memberships();
  if (!stored) return std::unexpected(std::move(stored.error()));
  const auto match = stored->find(grant.membership_version);
  // Binds to the map's entry or to `fallback` without copying the secret, so `stored` must outlive
  // its use below.
  const keys::MembershipSecret& membership = match != stored->end() ? match->second : fallback;
  const keys::GrantContext context = grant_ctx(org_recovery.version, user_);
  // Text that does not decode is an error, unlike a decoded grant that fails to open, which counts
  // as none.
  auto sealed = b64::decode(grant.sealed, "grant");
  if (!sealed) return std::unexpected(std::move(sealed.error()));
  auto opened = keys::open_org_recovery_grant(membership, context, *sealed);
  // A grant that does not open is as good as none.
  if (!opened) return std::nullopt;
  return std::optional<crypto::SecretBytes>(std::move(*opened));
}

// HKDF with SHA-256 of a fixed label as salt. The sealing and the opening device must pass the
// same secret and context to arrive at the same key.
Result<crypto::SecretBytes> Account::pins_key(crypto::ByteView secret, std::string_view context) const {
  const crypto::Bytes salt = crypto::sha256(crypto::as_bytes(kPinsLabel));
  auto prk = crypto::hkdf_extract(salt, secret);
  if (!prk) return std::unexpected(AccountError(std::move(prk.error())));
  // These parts and their order shape the key: a change here leaves pins sealed by a device with
  // the earlier layout unopenable.
  const crypto::Bytes info = keys::frame({product_, org_, context});
  auto key = crypto::hkdf_expand(prk->view(), info, 32);
  if (!key) return std::unexpected(AccountError(std::move(key.error())));
  return std::move(*key);
}

}  // namespace corvane::account
