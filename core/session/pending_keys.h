#pragma once

#include <optional>

#include "account/account.h"
#include "account/account_error.h"
#include "account/records_status.h"
#include "keys/personal_key.h"
#include "keys/recovery_key.h"
#include "keys/secret_text.h"

// A new personal key, and for a lockdown the new recovery key, kept in the device store before
// they are published: when the answer to the publication is lost after the service applied it, or
// the write of the current key fails afterwards, a retry publishes the kept key (and locks it with
// the kept recovery key) instead of making new ones, so the service never holds a key that no
// device holds. They sit beside the current key, under their own store keys, and go once the
// publication is confirmed (the recovery key once its text was handed back). A store without them,
// as every store before them, reads as nothing pending.
namespace corvane::session {

// The kept personal key; none when there is none or it does not read (a new one then replaces it).
[[nodiscard]] std::optional<keys::PersonalKey> pending_personal(account::Account& account);
[[nodiscard]] account::Result<void> keep_pending_personal(account::Account& account, const keys::PersonalKey& key);
[[nodiscard]] account::Result<void> drop_pending_personal(account::Account& account);

// The kept recovery key with its text; none when there is none or it does not read.
[[nodiscard]] std::optional<keys::NewRecoveryKey> pending_recovery(account::Account& account);
[[nodiscard]] account::Result<void> keep_pending_recovery(account::Account& account, const keys::SecretText& code);
[[nodiscard]] account::Result<void> drop_pending_recovery(account::Account& account);

// Whether a retry may publish the kept key `pending`: newer than the stored key, and neither passed
// nor taken by another key in what the service last reported (`service`, when known).
[[nodiscard]] bool pending_key_still_fits(const keys::PersonalKey& pending, const keys::PersonalKey& stored,
                                          const std::optional<account::PersonalStatus>& service);

}  // namespace corvane::session
