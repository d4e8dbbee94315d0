// The account's keys on this device: what the person must do next, saving a recovery key, moving
// from classic to post-quantum keys, the lockdown after someone else got in, and stopping an
// administrator's recovery.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "account/account.h"
#include "account/answers.h"
#include "account/key_kind.h"
#include "account/link_ids.h"
#include "account/requests.h"
#include "json/value.h"
#include "keys/membership_key.h"
#include "keys/personal_key.h"
#include "keys/recovery_key.h"
#include "session/account_requests.h"
#include "session/chat_session.h"
#include "session/chat_to_export.h"
#include "session/pending_keys.h"

namespace corvane::session {
namespace {

constexpr const char* kNotLinked = "This device is not linked.";
constexpr const char* kNotRecoveryKey = "That isn't a recovery key.";

// The keys a key change starts from.
struct HeldKeys {
  keys::PersonalKey personal;
  keys::MembershipSecret membership;
};

// The stored personal key and newest membership; Refused "This device is not linked." without either.
SessionResult<HeldKeys> held_keys(const account::Account& account) {
  account::Result<std::optional<keys::PersonalKey>> personal = account.personal();
  if (!personal) return std::unexpected(native_error(personal.error()));
  account::Result<std::optional<keys::MembershipSecret>> membership = account.membership();
  if (!membership) return std::unexpected(native_error(membership.error()));
  if (!*personal || !*membership) return std::unexpected(refused_error(kNotLinked));
  return HeldKeys{std::move(**personal), std::move(**membership)};
}

// One more than `version`; versions come from the service, so the last one is refused rather
// than wrapped to 0.
SessionResult<std::uint64_t> next_version(std::uint64_t version) {
  std::uint64_t next = 0;
  if (__builtin_add_overflow(version, std::uint64_t{1}, &next)) {
    return std::unexpected(state_error("no newer key version is left"));
  }
  return next;
}

// The new personal key of a key change: the one an earlier attempt kept, when a retry may still
// publish it, else a new one of `version`, kept before anything is published.
SessionResult<keys::PersonalKey> new_or_pending_personal(account::Account& account, const keys::PersonalKey& stored,
                                                         const std::optional<account::PersonalStatus>& service,
                                                         std::uint64_t version) {
  if (std::optional<keys::PersonalKey> pending = pending_personal(account);
      pending && pending_key_still_fits(*pending, stored, service)) {
    return std::move(*pending);
  }
  keys::Result<keys::PersonalKey> fresh = keys::new_personal_key(version, true);
  if (!fresh) return std::unexpected(native_error(account::AccountError(std::move(fresh.error()))));
  if (account::Result<void> kept = keep_pending_personal(account, *fresh); !kept) {
    return std::unexpected(native_error(kept.error()));
  }
  return std::move(*fresh);
}

// Publishes the kept new personal key and then makes it this device's key. The pending entry goes
// only after both; should its removal fail, it is no newer than the stored key and never used.
async::Task<SessionResult<void>> publish_pending_personal(account::Account& account, const keys::PersonalKey& fresh,
                                                          std::optional<crypto::SecretBytes> recovery,
                                                          json::Value proof) {
  account::Result<void> put = co_await account.put_personal(fresh.clone(), std::move(recovery), std::move(proof));
  if (!put) co_return std::unexpected(native_error(put.error()));
  if (account::Result<void> stored = account.set_personal(fresh); !stored) {
    co_return std::unexpected(native_error(stored.error()));
  }
  (void)drop_pending_personal(account);
  co_return SessionResult<void>();
}

// After the new personal key is published and stored: makes, keeps and publishes the next
// membership (signed by the old one, which the person's contacts trust), links this device again,
// relocks the older memberships and asks the service to retire the old recovery copy. Whether the
// service retires it is not looked at: the new key is in place either way.
async::Task<SessionResult<void>> take_new_keys(ChatSession::Self self, HeldKeys old) {
  account::Account& account = self->client()->account();
  account::Result<std::optional<keys::PersonalKey>> stored = account.personal();
  if (!stored) co_return std::unexpected(native_error(stored.error()));
  if (!*stored) co_return std::unexpected(refused_error(kNotLinked));
  keys::PersonalKey fresh = std::move(**stored);
  SessionResult<std::uint64_t> membership_version = next_version(old.membership.version);
  if (!membership_version) co_return std::unexpected(std::move(membership_version.error()));
  keys::Result<keys::MembershipSecret> membership = keys::new_membership_key(*membership_version, true);
  if (!membership) co_return std::unexpected(native_error(account::AccountError(std::move(membership.error()))));
  if (account::Result<void> kept = account.keep_membership(*membership); !kept) {
    co_return std::unexpected(native_error(kept.error()));
  }

  account::Result<account::AccountStatus> status = co_await account.fetch_status();
  if (!status) co_return std::unexpected(native_error(status.error()));
  keys::MembershipSecret publishing = membership->clone();
  keys::PersonalKey locking = fresh.clone();
  account::Result<void> put = co_await account.put_membership(std::move(publishing), std::move(locking),
                                                              std::move(*status), old.membership.clone());
  if (!put) co_return std::unexpected(native_error(put.error()));
  account::Result<account::AccountStatus> refreshed = co_await account.fetch_status();
  if (!refreshed) co_return std::unexpected(native_error(refreshed.error()));
  account::Result<void> linked = co_await account.post_device_link(std::move(*membership));
  if (!linked) co_return std::unexpected(native_error(linked.error()));
  const std::uint64_t old_version = old.personal.version;
  account::Result<std::size_t> moved = co_await account.move_old_memberships(std::move(old.personal));
  if (!moved) co_return std::unexpected(native_error(moved.error()));

  json::Value::Object retire;
  retire.emplace("version", old_version);
  json::Value body = std::move(retire);
  account::Result<account::Response> retired = co_await account::send_json(*self->client()->transport(), "POST",
                                                                           "/account/retire-recovery", std::move(body));
  (void)retired;
  co_return SessionResult<void>();
}

}  // namespace

async::Task<SessionResult<ffi_types::KeysNeed>> ChatSession::need(Self self) {
  account::Account& account = self->client_->account();
  account::Result<account::AccountStatus> status = co_await account.status();
  if (!status) co_return std::unexpected(native_error(status.error()));
  account::Result<std::optional<keys::PersonalKey>> personal = account.personal();
  if (!personal) co_return std::unexpected(native_error(personal.error()));
  if (!*personal) co_return ffi_types::KeysNeed::Link;
  account::Result<std::optional<keys::MembershipSecret>> membership = account.membership();
  if (!membership) co_return std::unexpected(native_error(membership.error()));
  if (!*membership) co_return ffi_types::KeysNeed::Link;
  // Another device moved the account to newer keys: this one must be linked again.
  if (status->personal && status->personal->version > (*personal)->version) co_return ffi_types::KeysNeed::Link;
  if (account::is_classic((*personal)->public_key)) co_return ffi_types::KeysNeed::Upgrade;
  if (!status->personal || !status->personal->has_recovery_copy) co_return ffi_types::KeysNeed::RecoveryKey;
  co_return ffi_types::KeysNeed::Ready;
}

async::Task<SessionResult<void>> ChatSession::save_recovery_key(Self self, keys::SecretText code) {
  async::AsyncMutex::Guard guard = co_await self->key_change_.lock();
  account::Account& account = self->client_->account();
  account::Result<std::optional<keys::PersonalKey>> personal = account.personal();
  if (!personal) co_return std::unexpected(native_error(personal.error()));
  if (!*personal) co_return std::unexpected(refused_error(kNotLinked));
  std::optional<crypto::SecretBytes> recovery = keys::parse_recovery_key(code);
  if (!recovery) co_return std::unexpected(refused_error(kNotRecoveryKey));
  account::Result<void> put = co_await account.put_personal(std::move(**personal), std::move(recovery), std::nullopt);
  if (!put) co_return std::unexpected(native_error(put.error()));
  account::Result<account::AccountStatus> status = co_await account.fetch_status();
  if (!status) co_return std::unexpected(native_error(status.error()));
  co_return SessionResult<void>();
}

async::Task<SessionResult<void>> ChatSession::upgrade(Self self, keys::SecretText code) {
  async::AsyncMutex::Guard guard = co_await self->key_change_.lock();
  std::optional<crypto::SecretBytes> recovery = keys::parse_recovery_key(code);
  if (!recovery) co_return std::unexpected(refused_error(kNotRecoveryKey));
  account::Account& account = self->client_->account();
  SessionResult<HeldKeys> old = held_keys(account);
  if (!old) co_return std::unexpected(std::move(old.error()));
  if (!account::is_classic(old->personal.public_key)) co_return SessionResult<void>();

  account::Result<account::AccountStatus> status = co_await account.fetch_status();
  if (!status) co_return std::unexpected(native_error(status.error()));
  // Above every version this account has used, here or at the service.
  std::uint64_t newest = old->personal.version;
  if (status->personal) {
    newest = std::max(newest, status->personal->version);
    for (const std::uint64_t version : status->personal->old_versions) newest = std::max(newest, version);
  }
  SessionResult<std::uint64_t> version = next_version(newest);
  if (!version) co_return std::unexpected(std::move(version.error()));
  SessionResult<keys::PersonalKey> fresh = new_or_pending_personal(account, old->personal, status->personal, *version);
  if (!fresh) co_return std::unexpected(std::move(fresh.error()));
  account::Result<json::Value> proof = account.proof("rotate");
  if (!proof) co_return std::unexpected(native_error(proof.error()));
  SessionResult<void> published =
      co_await publish_pending_personal(account, *fresh, std::move(recovery), std::move(*proof));
  if (!published) co_return published;

  SessionResult<void> taken = co_await take_new_keys(self, std::move(*old));
  if (!taken) co_return taken;
  account::Result<account::AccountStatus> synced = co_await account.sync_keys();
  if (!synced) co_return std::unexpected(native_error(synced.error()));
  co_return SessionResult<void>();
}

async::Task<SessionResult<keys::SecretText>> ChatSession::lockdown(Self self, std::optional<std::string> device) {
  async::AsyncMutex::Guard guard = co_await self->key_change_.lock();
  account::Account& account = self->client_->account();
  SessionResult<HeldKeys> old = held_keys(account);
  if (!old) co_return std::unexpected(std::move(old.error()));

  account::Result<json::Value> lockdown_proof = account.proof("lockdown");
  if (!lockdown_proof) co_return std::unexpected(native_error(lockdown_proof.error()));
  json::Value::Object request;
  request.emplace("device", device ? json::Value(std::move(*device)) : json::Value(nullptr));
  request.emplace("keep", account.device());
  request.emplace("proof", std::move(*lockdown_proof));
  json::Value body = std::move(request);
  account::Result<account::Response> answer =
      co_await account::send_json(*self->client_->transport(), "POST", "/account/lockdown", std::move(body));
  if (!answer) co_return std::unexpected(native_error(answer.error()));
  if (account::Result<void> accepted = account::transport::ok_empty(*answer); !accepted) {
    co_return std::unexpected(native_error(accepted.error()));
  }

  // Only the retired versions of the last status seen count beside the stored key; the service's
  // current version is left out.
  std::uint64_t newest = old->personal.version;
  const std::optional<account::AccountStatus> cached = account.cached();
  if (cached && cached->personal) {
    for (const std::uint64_t version : cached->personal->old_versions) newest = std::max(newest, version);
  }
  SessionResult<std::uint64_t> version = next_version(newest);
  if (!version) co_return std::unexpected(std::move(version.error()));
  // The recovery key an earlier attempt kept is the one the service may already hold a copy
  // under: it is used again, and kept before anything is published when it is new.
  std::optional<keys::NewRecoveryKey> recovery = pending_recovery(account);
  if (!recovery) {
    recovery = keys::new_recovery_key();
    if (account::Result<void> kept = keep_pending_recovery(account, recovery->code); !kept) {
      co_return std::unexpected(native_error(kept.error()));
    }
  }
  SessionResult<keys::PersonalKey> fresh = new_or_pending_personal(
      account, old->personal, cached ? cached->personal : std::nullopt, *version);
  if (!fresh) co_return std::unexpected(std::move(fresh.error()));
  account::Result<json::Value> proof = account.proof("rotate");
  if (!proof) co_return std::unexpected(native_error(proof.error()));
  SessionResult<void> published =
      co_await publish_pending_personal(account, *fresh, recovery->bytes.clone(), std::move(*proof));
  if (!published) co_return std::unexpected(std::move(published.error()));

  SessionResult<void> taken = co_await take_new_keys(self, std::move(*old));
  if (!taken) co_return std::unexpected(std::move(taken.error()));
  account::Result<account::AccountStatus> status = co_await account.fetch_status();
  if (!status) co_return std::unexpected(native_error(status.error()));
  // Handed back now: a later lockdown makes a recovery key of its own.
  if (account::Result<void> dropped = drop_pending_recovery(account); !dropped) {
    co_return std::unexpected(native_error(dropped.error()));
  }
  co_return std::move(recovery->code);
}

async::Task<SessionResult<void>> ChatSession::cancel_recovery(Self self, std::string request) {
  // The id goes into the request path as it stands.
  if (!account::is_path_id(request)) co_return std::unexpected(state_error("recovery request id isn't valid"));
  std::string path = "/recovery-requests/" + request + "/cancel";
  co_return co_await post_empty(self->client_->transport(), std::move(path));
}

}  // namespace corvane::session
