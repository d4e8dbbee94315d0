// Trust checks that rest on a member key: a device's link to a person and the organisation
// recovery key.
#include <utility>

#include "account/account.h"
#include "account/account_texts.h"
#include "account/answers.h"
#include "account/b64.h"
#include "account/link_ids.h"
#include "account/link_record.h"
#include "account/query.h"
#include "account/requests.h"
#include "account/store_json.h"
#include "keys/base64.h"
#include "keys/signing.h"

namespace corvane::account {

// Looks the user up in a local copy of the pins, so moving the entry out leaves the stored pins
// alone. Empty when the user has no pin.
std::optional<Pin> Account::pin_of(const std::string& user) const {
  Pins all = pins();
  const auto found = all.find(user);
  if (found == all.end()) return std::nullopt;
  return std::move(found->second);
}

// Compare and swap on the stored organisation pin: the lock spans both the read and the write, so
// callers of this method cannot overwrite each other's pin. An empty before means that no pin was
// there. False tells that the pin has changed since before was read; an error tells that the write
// failed.
Result<bool> Account::replace_org_pin(const std::optional<OrgPin>& before, const OrgPin& next) {
  const std::lock_guard lock(pins_mutex_);
  if (get_json<OrgPin>(*store_, org_pin_key()) != before) return false;
  if (auto written = put_json(*store_, org_pin_key(), next); !written)
    return std::unexpected(std::move(written.error()));
  return true;
}

// Fetches the device's link, makes sure the user's pin is at least as new as the link, then
// verifies the link's signature with the pinned signing key. False covers a refused request,
// another user or a bad signature; errors are kept for failed requests and answers that do not
// read.
async::Task<Result<bool>> Account::device_linked(std::string device, std::string user, std::string signature_key) {
  // The id comes from a record's sender and goes into the path as it is.
  if (!is_path_id(device)) co_return std::unexpected(AccountError::state("device id isn't valid"));
  std::string link_path = "/devices/" + device + "/link";
  Result<Response> link_answer = co_await get(*transport_, std::move(link_path));
  if (!link_answer) co_return std::unexpected(std::move(link_answer.error()));
  if (!link_answer->ok()) co_return false;
  Result<Link> link = parse_answer<Link>(*link_answer);
  if (!link) co_return std::unexpected(std::move(link.error()));
  if (link->user != user) co_return false;

  std::optional<Pin> pin = pin_of(user);
  // With a pin at version 2 and a link at version 3, member key 3 is fetched and checked; with a
  // pin at 3 and a link at 2, no request is made and the pinned key is used as it is.
  if (!pin || pin->version < link->version) {
    // The pin is older than the link: the member key the link names must be trusted first.
    std::string key_path =
        "/account/member-key?user=" + transport::query(user) + "&version=" + std::to_string(link->version);
    Result<Response> key_answer = co_await get(*transport_, std::move(key_path));
    if (!key_answer) co_return std::unexpected(std::move(key_answer.error()));
    if (!key_answer->ok()) co_return false;
    Result<PublishedKey> key = parse_answer<PublishedKey>(*key_answer);
    if (!key) co_return std::unexpected(std::move(key.error()));
    Result<bool> trusted = verified_member(*key);
    if (!trusted) co_return std::unexpected(std::move(trusted.error()));
    if (!*trusted) co_return false;
    // The signature is checked with the pin's key, not the fetched one, so the pin is read again
    // after the check.
    pin = pin_of(user);
    if (!pin) co_return false;
  }

  const std::optional<crypto::Bytes> signing_key = keys::from_b64url(pin->signing_key);
  const std::optional<crypto::Bytes> signature = keys::from_b64url(link->sig);
  if (!signing_key || !signature) co_return false;
  // Built from the caller's own values, so a link signed for another signature key of the same
  // device does not verify.
  const std::string text = device_link_bytes(product_, org_, user, device, signature_key);
  co_return keys::verify(*signing_key, crypto::as_bytes(text), *signature);
}

async::Task<Result<bool>> Account::org_recovery_trusted(AccountStatus status) {
  if (!status.org_recovery) co_return false;
  const OrgRecoveryStatus& key = *status.org_recovery;
  const std::optional<OrgPin> before = get_json<OrgPin>(*store_, org_pin_key());
  // With version 3 pinned, an offered 3 is trusted only if its public key is the pinned one, an
  // offered 2 is refused, and an offered 4 goes on to the signature check. The first two need no
  // request.
  if (before && before->version == key.version) co_return before->public_key == key.public_key;
  if (before && before->version > key.version) co_return false;

  const std::string text = org_recovery_key_bytes(product_, org_, key.public_key, key.version);
  Result<crypto::Bytes> signature = b64::decode(key.sig, "signature");
  if (!signature) co_return std::unexpected(std::move(signature.error()));

  // A signer who is already pinned is checked with the pinned key alone. Otherwise the signer's
  // published key is fetched, without naming a version, and must pass verified_member before its
  // signing key counts.
  if (const std::optional<Pin> signer = pin_of(key.signed_by)) {
    Result<crypto::Bytes> signing_key = b64::decode(signer->signing_key, "key");
    if (!signing_key) co_return std::unexpected(std::move(signing_key.error()));
    if (!keys::verify(*signing_key, crypto::as_bytes(text), *signature)) co_return false;
  } else {
    std::string key_path = "/account/member-key?user=" + transport::query(key.signed_by);
    Result<Response> key_answer = co_await get(*transport_, std::move(key_path));
    if (!key_answer) co_return std::unexpected(std::move(key_answer.error()));
    if (!key_answer->ok()) co_return false;
    Result<PublishedKey> published = parse_answer<PublishedKey>(*key_answer);
    if (!published) co_return std::unexpected(std::move(published.error()));
    Result<bool> trusted = verified_member(*published);
    if (!trusted) co_return std::unexpected(std::move(trusted.error()));
    if (!*trusted || !published->signing_key) co_return false;
    const std::optional<crypto::Bytes> signing_key = keys::from_b64url(*published->signing_key);
    if (!signing_key || !keys::verify(*signing_key, crypto::as_bytes(text), *signature)) co_return false;
  }
  // The pin read before the requests must still be there, or another caller got here first.
  const OrgPin next{key.version, key.public_key};
  // A valid signature still yields false when the pin changed during the requests; a later call
  // starts from the new pin.
  co_return replace_org_pin(before, next);
}

}  // namespace corvane::account
