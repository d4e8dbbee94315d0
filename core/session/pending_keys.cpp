// The personal and recovery keys that a key change keeps before it publishes them.
#include "session/pending_keys.h"

#include <cstdint>
#include <string_view>
#include <utility>

#include "keys/base64.h"

namespace corvane::session {
namespace {

// Renaming either store key would orphan what a device kept under the old name: the read would
// find nothing and a retry would make new keys.
constexpr std::string_view kPendingPersonalKey = "account:pending:personal";
constexpr std::string_view kPendingRecoveryKey = "account:pending:recovery";

}  // namespace

std::optional<keys::PersonalKey> pending_personal(account::Account& account) {
  const std::optional<crypto::SecretBytes> stored = account.store().get(kPendingPersonalKey);
  if (!stored) return std::nullopt;
  keys::Result<keys::PersonalKey> key = keys::decode_personal_key(stored->view());
  if (!key) return std::nullopt;
  return std::move(*key);
}

account::Result<void> keep_pending_personal(account::Account& account, const keys::PersonalKey& key) {
  return account.store().put(kPendingPersonalKey, keys::encode_personal_key(key));
}

account::Result<void> drop_pending_personal(account::Account& account) {
  return account.store().remove(kPendingPersonalKey);
}

std::optional<keys::NewRecoveryKey> pending_recovery(account::Account& account) {
  const std::optional<crypto::SecretBytes> stored = account.store().get(kPendingRecoveryKey);
  if (!stored) return std::nullopt;
  keys::SecretText code;
  // Room for the whole text is reserved first, so that the loop below need not reallocate while it
  // copies secret characters.
  code.reserve(stored->size() + 16);
  for (const std::uint8_t byte : stored->view()) code.push_back(static_cast<char>(byte));
  std::optional<crypto::SecretBytes> bytes = keys::parse_recovery_key(code);
  if (!bytes) return std::nullopt;
  return keys::NewRecoveryKey{std::move(*bytes), std::move(code)};
}

// Only the text is stored, one byte per character. pending_recovery parses the key bytes from it
// again on each read, so the two cannot disagree.
account::Result<void> keep_pending_recovery(account::Account& account, const keys::SecretText& code) {
  crypto::SecretBytes value(code.size());
  for (std::size_t i = 0; i < code.size(); ++i) value.data()[i] = static_cast<std::uint8_t>(code[i]);
  return account.store().put(kPendingRecoveryKey, std::move(value));
}

account::Result<void> drop_pending_recovery(account::Account& account) {
  return account.store().remove(kPendingRecoveryKey);
}

bool pending_key_still_fits(const keys::PersonalKey& pending, const keys::PersonalKey& stored,
                            const std::optional<account::PersonalStatus>& service) {
  if (pending.version <= stored.version) return false;
  // With no report from the service, the comparison with the stored key alone decides.
  if (!service) return true;
  if (service->version > pending.version) return false;
  // The same version under the same public key means that the service already applied the
  // publication, so publishing it again is allowed.
  if (service->version == pending.version && service->public_key != keys::to_b64url(pending.public_key)) return false;
  // A replaced version also uses up its number: with pending 5, a current version of 4 and old
  // versions 3 and 5, the kept key is refused.
  for (const std::uint64_t old : service->old_versions) {
    if (old >= pending.version) return false;
  }
  return true;
}

}  // namespace corvane::session
