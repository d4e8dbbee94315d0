#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "account/account_error.h"
#include "account/account_status.h"
#include "account/pins.h"
#include "account/records_status.h"
#include "account/records_store.h"
#include "account/store.h"
#include "account/transport.h"
#include "async/async_mutex.h"
#include "async/task.h"
#include "crypto/bytes.h"
#include "crypto/secret_bytes.h"
#include "json/value.h"
#include "keys/membership_key.h"
#include "keys/org_recovery_grant.h"
#include "keys/personal_key.h"
#include "keys/secret_text.h"

namespace corvane::account {

// Who this device is and how it reaches the service and its store.
struct AccountContext {
  std::string product;        // "corvane" in this application
  std::string org;
  std::string user;
  std::string device;         // the stored device record's id
  std::string signature_key;  // the device certificate's "signatureKey" text
  std::shared_ptr<Transport> transport;
  std::shared_ptr<Store> store;
  crypto::SecretBytes seed;  // the device's Ed25519 signing seed (32 bytes)
};

// One device's view of a person's account keys. Every operation reads the personal key,
// memberships and pins from the store afresh; in memory it keeps only the device seed and the
// last fetched status.
//
// The asynchronous operations are member coroutines: whoever runs one keeps the Account alive
// until it has finished. The plain locks are held only while a value is copied in or out (or,
// for the pins, across one read-decide-write of synchronous store calls), never across an await.
class Account {
 public:
  // The transport and store must not be null.
  explicit Account(AccountContext context);
  Account(const Account&) = delete;
  Account& operator=(const Account&) = delete;

  [[nodiscard]] const std::string& product() const noexcept { return product_; }
  [[nodiscard]] const std::string& org() const noexcept { return org_; }
  [[nodiscard]] const std::string& user() const noexcept { return user_; }
  [[nodiscard]] const std::string& device() const noexcept { return device_; }
  [[nodiscard]] const std::string& signature_key() const noexcept { return signature_key_; }
  [[nodiscard]] Transport& transport() const noexcept { return *transport_; }
  [[nodiscard]] Store& store() const noexcept { return *store_; }
  // Held by the key set-up across all its requests, so that one set-up waits for another.
  [[nodiscard]] async::AsyncMutex& key_setup_lock() noexcept { return key_setup_lock_; }

  [[nodiscard]] keys::MembershipContext ctx() const;
  [[nodiscard]] keys::GrantContext grant_ctx(std::uint64_t org_version, std::string admin) const;

  // Stored keys. A missing record is none, never an error; a record that does not decode is
  // Keys "malformed personal key" / "malformed membership key".
  [[nodiscard]] Result<std::optional<keys::PersonalKey>> personal() const;
  [[nodiscard]] Result<void> set_personal(const keys::PersonalKey& key) const;
  // By each record's own version, ascending; of two records with one version the later listed wins.
  [[nodiscard]] Result<std::map<std::uint64_t, keys::MembershipSecret>> memberships() const;
  // The membership with the highest version.
  [[nodiscard]] Result<std::optional<keys::MembershipSecret>> membership() const;
  [[nodiscard]] Result<void> keep_membership(const keys::MembershipSecret& key) const;

  [[nodiscard]] std::string pins_store_key() const;
  [[nodiscard]] std::string org_pin_key() const;
  // The pinned member keys; a record that does not read counts as no pins.
  [[nodiscard]] Pins pins() const;
  // Whether a published membership key is trusted, pinning it when newly trusted. A key that is
  // unsigned, signed by someone else, badly encoded or badly signed is false; the only error is
  // the store's failure to write the new pin.
  [[nodiscard]] Result<bool> verified_member(const PublishedKey& key);

  // {"device", "sig", "ts"}: this device's signature over the account proof text of `kind` at the
  // transport's present time. Fails only when the device seed is not a signing seed.
  [[nodiscard]] Result<json::Value> proof(std::string_view kind) const;

  // A fresh recovery key's text; its raw bytes are wiped.
  [[nodiscard]] static keys::SecretText new_recovery_key();

  // The organisation recovery private key that this person's grant in `status` unlocks, opened
  // with the stored membership of the grant's version, else with `fallback`. None when there is
  // no grant or it does not open.
  [[nodiscard]] Result<std::optional<crypto::SecretBytes>> org_recovery_private(
      const AccountStatus& status, const keys::MembershipSecret& fallback) const;

  // The 32-byte key that protects the pins sent with a device link.
  [[nodiscard]] Result<crypto::SecretBytes> pins_key(crypto::ByteView secret, std::string_view context) const;

  // Whether `device`, with the signature key of its certificate, is linked to `user`: the link's
  // signature checked with the user's pinned membership signing key, fetched and trusted first
  // when the pin is older than the link. A failure status from the service is false; a transport
  // failure or an unreadable answer is an error.
  [[nodiscard]] async::Task<Result<bool>> device_linked(std::string device, std::string user,
                                                        std::string signature_key);
  // Whether the organisation recovery key of `status` may be used: equal to its pin, or signed by
  // a trusted member key and then pinned (compare-and-set: false when another caller moved the
  // pin meanwhile).
  [[nodiscard]] async::Task<Result<bool>> org_recovery_trusted(AccountStatus status);

  // Account status. fetch_status asks the service and replaces the cached copy on success;
  // status gives the cached copy when there is one, else fetches.
  [[nodiscard]] async::Task<Result<AccountStatus>> fetch_status();
  [[nodiscard]] async::Task<Result<AccountStatus>> status();
  [[nodiscard]] std::optional<AccountStatus> cached() const;
  // The cached status's stage; "final" before the first fetch.
  [[nodiscard]] std::string stage() const;

 private:
  [[nodiscard]] std::string membership_prefix() const;
  // The trust decision of verified_member, without the store write.
  [[nodiscard]] bool vouched_for(const PublishedKey& key, const std::optional<Pin>& pin) const;
  [[nodiscard]] std::optional<Pin> pin_of(const std::string& user) const;
  // Writes `next` as the organisation recovery pin when the pin is still `before`.
  [[nodiscard]] Result<bool> replace_org_pin(const std::optional<OrgPin>& before, const OrgPin& next);

  std::string product_;
  std::string org_;
  std::string user_;
  std::string device_;
  std::string signature_key_;
  std::shared_ptr<Transport> transport_;
  std::shared_ptr<Store> store_;
  crypto::SecretBytes seed_;

  async::AsyncMutex key_setup_lock_;
  std::mutex pins_mutex_;  // read-modify-write of the pins and of the org recovery pin
  mutable std::mutex status_mutex_;
  std::optional<AccountStatus> status_cache_;
};

}  // namespace corvane::account
