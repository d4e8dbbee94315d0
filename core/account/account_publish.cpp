// Publishing the account's keys to the service: the personal key, a membership, older memberships
// relocked onto a new personal key, and this device's link. None of these takes the key set-up
// lock: the key set-up calls them under it, the session's rotations outside it.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "account/account.h"
#include "account/account_texts.h"
#include "account/answers.h"
#include "account/b64.h"
#include "account/records_account.h"
#include "account/requests.h"
#include "json/record.h"
#include "keys/base64.h"
#include "keys/membership_lock.h"
#include "keys/recovery_lock.h"
#include "keys/signing.h"

namespace corvane::account {
namespace {

// The answer of GET /account/memberships.
struct MembershipList {
  std::vector<MembershipRecord> memberships;

  static constexpr auto json_record() {
    return json::record("MembershipList", json::field("memberships", &MembershipList::memberships));
  }
};

// Every membership the service holds for the person, as GET /account/memberships lists them.
async::Task<Result<std::vector<MembershipRecord>>> listed_memberships(std::shared_ptr<Transport> transport) {
  // The shared pointer is taken by value, so the coroutine's frame keeps the transport alive while
  // the answer is awaited.
  Result<Response> answer = co_await get(*transport, "/account/memberships");
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  Result<MembershipList> list = parse_answer<MembershipList>(*answer);
  if (!list) co_return std::unexpected(std::move(list.error()));
  co_return std::move(list->memberships);
}

}  // namespace

// Signs this device's identity with the membership's signing seed and posts the signature with the
// membership version, which tells which key made it. The signed text is built from the product,
// org, user, device and signature_key_, so a change in one of them calls for a new link.
async::Task<Result<void>> Account::post_device_link(keys::MembershipSecret membership) {
  const std::string text = device_link_bytes(product_, org_, user_, device_, signature_key_);
  keys::Result<crypto::Bytes> signature = keys::sign(membership.sign_seed.view(), crypto::as_bytes(text));
  if (!signature) co_return std::unexpected(AccountError(std::move(signature.error())));

  json::Value::Object link;
  link.emplace("org", org_);
  link.emplace("version", membership.version);
  link.emplace("sig", keys::to_b64url(*signature));
  // The endpoint takes an array, though one call sends just the link for org_.
  json::Value::Array links;
  links.emplace_back(std::move(link));
  json::Value::Object body;
  body.emplace("device", device_);
  body.emplace("links", std::move(links));

  std::string path = "/devices/" + device_ + "/links";
  Result<Response> answer = co_await send_json(*transport_, "POST", std::move(path), std::move(body));
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  // An answer that refuses the request still arrives as a Response, as the 409 check in check_link
  // shows, so success is decided here and not by send_json alone.
  co_return transport::ok_empty(*answer);
}

// Publishes the public half of the personal key and, when a recovery secret is given, the key
// locked with it. Without one, no status is fetched and lockedByRecovery is left out of the body.
// A failed status or lock ends the call before anything is put.
async::Task<Result<void>> Account::put_personal(keys::PersonalKey key, std::optional<crypto::SecretBytes> recovery,
                                                std::optional<json::Value> proof) {
  json::Value::Object body;
  body.emplace("version", key.version);
  body.emplace("publicKey", keys::to_b64url(key.public_key));
  if (recovery) {
    // The lock is bound to the person, which only the status names.
    Result<AccountStatus> current = co_await status();
    if (!current) co_return std::unexpected(std::move(current.error()));
    keys::Result<crypto::Bytes> locked = keys::lock_with_recovery(recovery->view(), current->person, key);
    if (!locked) co_return std::unexpected(AccountError(std::move(locked.error())));
    body.emplace("lockedByRecovery", keys::to_b64url(*locked));
  }
  if (proof) body.emplace("proof", std::move(*proof));

  Result<Response> answer = co_await send_json(*transport_, "PUT", "/account/personal", std::move(body));
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  co_return transport::ok_empty(*answer);
}

// Publishes one membership in a single request: its public keys, the signature over them, the
// secret locked to the personal key and, where allowed, to the organisation recovery key. With
// version 3 in both status and membership, the held signature is sent again without proof; with
// status at 3 and membership at 4, a new signature and a "rotate" proof go out. The status should
// therefore be current, since it decides between the two.
async::Task<Result<void>> Account::put_membership(keys::MembershipSecret membership, keys::PersonalKey personal,
                                                  AccountStatus status, std::optional<keys::MembershipSecret> signer) {
  keys::Result<crypto::Bytes> signing_key = keys::membership_signing_key(membership);
  if (!signing_key) co_return std::unexpected(AccountError(std::move(signing_key.error())));
  const std::string public_text = keys::to_b64url(membership.public_key);
  const std::string signing_text = keys::to_b64url(*signing_key);

  // A version the service already holds keeps the signature it was published with, which may be an
  // older key's; only a new version is signed here, and then proves that this device asks for it.
  std::string sig;
  std::string signed_by;
  bool proof_due = false;
  if (status.membership && status.membership->version == membership.version) {
    sig = status.membership->sig;
    signed_by = status.membership->signed_by;
  } else {
    // With a signer given, that membership vouches for the new key; without one, the new key signs
    // itself. Either way signedBy names this user.
    const keys::MembershipSecret& by = signer ? *signer : membership;
    const std::string text = membership_key_bytes(product_, org_, user_, public_text, signing_text, membership.version);
    keys::Result<crypto::Bytes> signature = keys::sign(by.sign_seed.view(), crypto::as_bytes(text));
    if (!signature) co_return std::unexpected(AccountError(std::move(signature.error())));
    sig = keys::to_b64url(*signature);
    signed_by = user_;
    proof_due = true;
  }

  // The membership is locked to the organisation recovery key only when that key checks out.
  std::optional<OrgRecoveryStatus> org_key;
  if (status.org_recovery) {
    // The check gets its own copy because status is read again after it. An error from the check
    // ends the publishing, while a plain false only leaves org_key empty, so the membership goes
    // out without a lock to the organisation.
    AccountStatus checked = status;
    Result<bool> trusted = co_await org_recovery_trusted(std::move(checked));
    if (!trusted) co_return std::unexpected(std::move(trusted.error()));
    if (*trusted) org_key = status.org_recovery;
  }

  const keys::MembershipContext context = ctx();
  // This lock and the personalVersion sent with it belong together: move_old_memberships and
  // keep_old_memberships pick entries by that version before trying to open them.
  keys::Result<crypto::Bytes> locked = keys::lock_membership(personal.public_key, context, membership);
  if (!locked) co_return std::unexpected(AccountError(std::move(locked.error())));

  json::Value::Object body;
  body.emplace("org", org_);
  body.emplace("user", user_);
  body.emplace("version", membership.version);
  body.emplace("publicKey", public_text);
  body.emplace("signingKey", signing_text);
  body.emplace("signedBy", std::move(signed_by));
  body.emplace("sig", std::move(sig));
  body.emplace("lockedToPersonal", keys::to_b64url(*locked));
  body.emplace("personalVersion", personal.version);
  // A first membership is signed but replaces nothing, so it carries no rotate proof.
  if (proof_due && status.membership) {
    Result<json::Value> rotate = proof("rotate");
    if (!rotate) co_return std::unexpected(std::move(rotate.error()));
    body.emplace("proof", std::move(*rotate));
  }
  if (org_key) {
    // Once the organisation key has passed the check, a failure to decode it or lock to it stops
    // the whole request; the membership is not quietly published without that lock.
    Result<crypto::Bytes> org_public = b64::decode(org_key->public_key, "org recovery key");
    if (!org_public) co_return std::unexpected(std::move(org_public.error()));
    keys::Result<crypto::Bytes> to_org =
        keys::lock_membership_to_org(*org_public, org_key->version, context, membership);
    if (!to_org) co_return std::unexpected(AccountError(std::move(to_org.error())));
    body.emplace("lockedToOrg", keys::to_b64url(*to_org));
    body.emplace("orgRecoveryVersion", org_key->version);
  }

  Result<Response> answer = co_await send_json(*transport_, "PUT", "/account/membership", std::move(body));
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  co_return transport::ok_empty(*answer);
}

// Reopens each listed membership locked to the old personal key and locks it to the one now
// stored, returning how many were moved. The new personal key must be stored before the call,
// because personal() supplies it. The first failure ends the loop, and relocks already accepted
// are not undone.
async::Task<Result<std::size_t>> Account::move_old_memberships(keys::PersonalKey old) {
  Result<std::optional<keys::PersonalKey>> stored = personal();
  if (!stored) co_return std::unexpected(std::move(stored.error()));
  // Without a stored key, or while the stored key still has the old version, there is nothing to
  // move to.
  if (!*stored || (*stored)->version == old.version) co_return std::size_t{0};
  const keys::PersonalKey current = std::move(**stored);

  Result<std::vector<MembershipRecord>> list = co_await listed_memberships(transport_);
  if (!list) co_return std::unexpected(std::move(list.error()));

  std::size_t relocked = 0;
  for (const MembershipRecord& entry : *list) {
    // With old version 2 and current version 3, only entries locked to version 2 are handled;
    // those at 1 cannot be opened with this key, and those at 3 are already done.
    if (entry.personal_version != old.version) continue;
    // Built from the entry's own org instead of org_, since this loop does not skip entries of
    // other organisations and a lock has to be opened under its own context.
    const keys::MembershipContext context{product_, entry.org, user_};
    Result<crypto::Bytes> locked = b64::decode(entry.locked_to_personal, "locked");
    if (!locked) co_return std::unexpected(std::move(locked.error()));
    keys::Result<keys::MembershipSecret> opened = keys::open_membership(old, context, entry.version, *locked);
    if (!opened) co_return std::unexpected(AccountError(std::move(opened.error())));
    keys::Result<crypto::Bytes> relock = keys::lock_membership(current.public_key, context, *opened);
    if (!relock) co_return std::unexpected(AccountError(std::move(relock.error())));

    json::Value::Object body;
    // The membership keeps its org and version; only the lock and the personal version it refers
    // to change.
    body.emplace("org", entry.org);
    body.emplace("version", entry.version);
    body.emplace("personalVersion", current.version);
    body.emplace("lockedToPersonal", keys::to_b64url(*relock));
    Result<Response> moved = co_await send_json(*transport_, "POST", "/account/membership/relock", std::move(body));
    if (!moved) co_return std::unexpected(std::move(moved.error()));
    if (Result<void> accepted = transport::ok_empty(*moved); !accepted) {
      co_return std::unexpected(std::move(accepted.error()));
    }
    ++relocked;
  }
  co_return relocked;
}

// Fetches memberships this device does not hold yet, opens them with the stored personal key and
// keeps them locally, returning how many were added. Nothing is sent to change the service's
// records. check_link calls it last and ignores its result, so a failure here does not undo the
// link.
async::Task<Result<std::size_t>> Account::keep_old_memberships() {
  Result<std::optional<keys::PersonalKey>> stored = personal();
  if (!stored) co_return std::unexpected(std::move(stored.error()));
  if (!*stored) co_return std::size_t{0};
  const keys::PersonalKey current = std::move(**stored);
  Result<std::map<std::uint64_t, keys::MembershipSecret>> held = memberships();
  if (!held) co_return std::unexpected(std::move(held.error()));

  Result<std::vector<MembershipRecord>> list = co_await listed_memberships(transport_);
  if (!list) co_return std::unexpected(std::move(list.error()));

  std::size_t kept = 0;
  for (const MembershipRecord& entry : *list) {
    // With org_ matching, personal version 3 and membership 5 held, an entry for membership 4
    // locked to personal version 3 is taken, 5 is skipped as held, and one locked to personal
    // version 2 is skipped because the current key is not its key.
    if (entry.org != org_ || entry.personal_version != current.version || held->contains(entry.version)) continue;
    const std::optional<crypto::Bytes> locked = keys::from_b64url(entry.locked_to_personal);
    // An entry that cannot be decoded or opened is passed over so that the others can still be
    // kept, whereas move_old_memberships stops at such an entry.
    if (!locked) continue;
    keys::Result<keys::MembershipSecret> opened = keys::open_membership(current, ctx(), entry.version, *locked);
    if (!opened) continue;
    // Failing to keep an opened key is returned as an error, unlike an unreadable entry; keys kept
    // earlier in the loop remain.
    if (Result<void> kept_key = keep_membership(*opened); !kept_key) {
      co_return std::unexpected(std::move(kept_key.error()));
    }
    ++kept;
  }
  co_return kept;
}

}  // namespace corvane::account
