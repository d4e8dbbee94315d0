// The key set-up: bringing this device's keys and the service's into line, one run at a time.
#include <optional>
#include <string>
#include <utility>

#include "account/account.h"
#include "account/account_texts.h"
#include "account/answers.h"
#include "account/b64.h"
#include "account/key_kind.h"
#include "account/requests.h"
#include "crypto/hpke.h"
#include "keys/base64url.h"
#include "keys/key_pair.h"
#include "keys/membership_lock.h"
#include "keys/org_recovery_grant.h"
#include "keys/signing.h"

namespace corvane::account {
namespace {

// Every key made here is post-quantum.
constexpr bool kPostQuantum = true;

// Whether an admin should make an organisation recovery key: there is none, the one there is
// classic, or the service asks for a new one.
Result<bool> org_recovery_wanted(const std::optional<OrgRecoveryStatus>& current) {
  if (!current) return true;
  Result<crypto::Bytes> public_key = b64::decode(current->public_key, "org recovery key");
  if (!public_key) return std::unexpected(std::move(public_key.error()));
  return is_classic(*public_key) || current->replace;
}

}  // namespace

async::Task<Result<void>> Account::publish_org_recovery(keys::MembershipSecret admin, std::uint64_t version) {
  keys::Result<crypto::HpkeKeyPair> pair = keys::new_key_pair(kPostQuantum);
  if (!pair) co_return std::unexpected(AccountError(std::move(pair.error())));
  const std::string public_text = keys::to_b64url(pair->public_key);

  const std::string text = org_recovery_key_bytes(product_, org_, public_text, version);
  keys::Result<crypto::Bytes> signature = keys::sign(admin.sign_seed.view(), crypto::as_bytes(text));
  if (!signature) co_return std::unexpected(AccountError(std::move(signature.error())));

  const keys::GrantContext context = grant_ctx(version, user_);
  keys::Result<crypto::Bytes> sealed = keys::grant_org_recovery(admin.public_key, context, pair->private_key.view());
  // The admin's grant is the only copy of the private key that is needed from here on.
  pair->private_key.clear();
  if (!sealed) co_return std::unexpected(AccountError(std::move(sealed.error())));

  json::Value::Object grant;
  grant.emplace("user", user_);
  grant.emplace("membershipVersion", admin.version);
  grant.emplace("sealed", keys::to_b64url(*sealed));
  json::Value::Object body;
  body.emplace("version", version);
  body.emplace("publicKey", public_text);
  body.emplace("signedBy", user_);
  body.emplace("sig", keys::to_b64url(*signature));
  body.emplace("grant", std::move(grant));

  Result<Response> answer = co_await send_json(*transport_, "PUT", "/org/recovery-key", std::move(body));
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  co_return transport::ok_empty(*answer);
}

async::Task<Result<AccountStatus>> Account::sync_keys() {
  // Held to the end of the run, across every request, so that runs follow each other.
  async::AsyncMutex::Guard guard = co_await key_setup_lock_.lock();

  Result<AccountStatus> status = co_await fetch_status();
  if (!status) co_return status;

  // The personal key.
  Result<std::optional<keys::PersonalKey>> stored_personal = personal();
  if (!stored_personal) co_return std::unexpected(std::move(stored_personal.error()));
  std::optional<keys::PersonalKey> personal_key = std::move(*stored_personal);
  if (!personal_key) {
    // The person already has a personal key that this device lacks: it has to be linked first.
    if (status->personal) co_return status;
    keys::Result<keys::PersonalKey> made = keys::new_personal_key(1, kPostQuantum);
    if (!made) co_return std::unexpected(AccountError(std::move(made.error())));
    // Kept before it is published, as the membership below: a key the service holds must never be
    // one this device lost to a failed write or an answer that never came.
    if (Result<void> kept = set_personal(*made); !kept) co_return std::unexpected(std::move(kept.error()));
    personal_key = std::move(*made);
  }
  if (!status->personal) {
    // A new key, or one kept by an earlier run whose publication did not go through: the held key
    // is published, never replaced by another.
    keys::PersonalKey published = personal_key->clone();
    Result<void> put = co_await put_personal(std::move(published), std::nullopt, std::nullopt);
    if (!put) co_return std::unexpected(std::move(put.error()));
    status = co_await fetch_status();
    if (!status) co_return status;
  }

  // The membership: open the service's when this device lacks it (or holds another key under its
  // version, kept by a run whose publication was lost), or make the first one.
  if (status->membership) {
    const MembershipStatus& current = *status->membership;
    Result<std::map<std::uint64_t, keys::MembershipSecret>> held = memberships();
    if (!held) co_return std::unexpected(std::move(held.error()));
    const auto same = held->find(current.version);
    if (same == held->end() || keys::to_b64url(same->second.public_key) != current.public_key) {
      // Locked to a personal key this device does not hold: the session shows it needs linking.
      if (current.personal_version != personal_key->version) co_return status;
      Result<crypto::Bytes> locked = b64::decode(current.locked_to_personal, "locked membership");
      if (!locked) co_return std::unexpected(std::move(locked.error()));
      keys::Result<keys::MembershipSecret> opened =
          keys::open_membership(*personal_key, ctx(), current.version, *locked);
      if (!opened) co_return std::unexpected(AccountError(std::move(opened.error())));
      if (Result<void> kept = keep_membership(*opened); !kept) co_return std::unexpected(std::move(kept.error()));
    }
  } else {
    keys::Result<keys::MembershipSecret> made = keys::new_membership_key(1, kPostQuantum);
    if (!made) co_return std::unexpected(AccountError(std::move(made.error())));
    // Kept before it is published: a key the service holds locked must never be one this device lost.
    if (Result<void> kept = keep_membership(*made); !kept) co_return std::unexpected(std::move(kept.error()));
    keys::PersonalKey lock_to = personal_key->clone();
    AccountStatus seen = *status;
    Result<void> put = co_await put_membership(std::move(*made), std::move(lock_to), std::move(seen), std::nullopt);
    if (!put) co_return std::unexpected(std::move(put.error()));
    status = co_await fetch_status();
    if (!status) co_return status;
  }

  Result<std::optional<keys::MembershipSecret>> held_membership = membership();
  if (!held_membership) co_return std::unexpected(std::move(held_membership.error()));
  if (!*held_membership || !status->membership) co_return status;
  const keys::MembershipSecret membership_key = std::move(**held_membership);

  bool trusted = false;
  if (status->org_recovery) {
    AccountStatus checked = *status;
    Result<bool> answer = co_await org_recovery_trusted(std::move(checked));
    if (!answer) co_return std::unexpected(std::move(answer.error()));
    trusted = *answer;
  }

  // Re-publish a membership locked to an older personal key, or lacking the lock to the present
  // organisation recovery key.
  const bool personal_outdated = status->membership->personal_version != personal_key->version;
  const bool org_lock_outdated =
      trusted && status->membership->org_recovery_version.value_or(0) < status->org_recovery->version;
  if (personal_outdated || org_lock_outdated) {
    keys::MembershipSecret republished = membership_key.clone();
    keys::PersonalKey lock_to = personal_key->clone();
    AccountStatus seen = *status;
    Result<void> put =
        co_await put_membership(std::move(republished), std::move(lock_to), std::move(seen), std::nullopt);
    if (!put) co_return std::unexpected(std::move(put.error()));
    status = co_await fetch_status();
    if (!status) co_return status;
  }

  bool changed = false;
  if (!status->linked) {
    keys::MembershipSecret signer = membership_key.clone();
    Result<void> posted = co_await post_device_link(std::move(signer));
    if (!posted) co_return std::unexpected(std::move(posted.error()));
    changed = true;
  }

  if (status->is_admin) {
    Result<bool> wanted = org_recovery_wanted(status->org_recovery);
    if (!wanted) co_return std::unexpected(std::move(wanted.error()));
    // An admin whose membership is still classic leaves the key alone until the session's upgrade
    // has replaced the membership.
    if (*wanted && !is_classic(membership_key.public_key)) {
      std::uint64_t version = 1;
      if (status->org_recovery && __builtin_add_overflow(status->org_recovery->version, 1, &version)) {
        co_return std::unexpected(AccountError::state("org recovery key version is out of range"));
      }
      keys::MembershipSecret admin = membership_key.clone();
      Result<void> published = co_await publish_org_recovery(std::move(admin), version);
      if (!published) co_return std::unexpected(std::move(published.error()));
      changed = true;
    }
  }

  if (changed) status = co_await fetch_status();
  co_return status;
}

}  // namespace corvane::account
