#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "account/account_error.h"
#include "account/account_status.h"
#include "account/link_request.h"
#include "account/paced_budget.h"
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
  std::string product;  // "corvane" in this application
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
  // How often this object stored a personal or membership key: what was worked out with the keys
  // held before (a room's envelopes opened, say) is worth working out again once it moves.
  [[nodiscard]] std::uint64_t key_changes() const noexcept { return key_changes_.load(); }

  [[nodiscard]] std::string pins_store_key() const;
  [[nodiscard]] std::string org_pin_key() const;
  // The pinned member keys; a record that does not read counts as no pins.
  [[nodiscard]] Pins pins() const;
  // Whether a published membership key is trusted, pinning it when newly trusted. A key that is
  // unsigned, signed by someone else, badly encoded or badly signed is false; the only error is
  // the store's failure to write the new pin.
  [[nodiscard]] Result<bool> verified_member(const PublishedKey& key);
  // The same for every key of one answer, in order, with the pins read once and written at most
  // once.
  [[nodiscard]] Result<std::vector<bool>> verified_members(std::span<const PublishedKey> keys);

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

  // Key set-up with the service, one run at a time under the key set-up lock: makes what is
  // missing (each new key kept before it is published; a kept personal key that the service lacks
  // is published, not replaced), opens the service's membership when this device may and lacks it
  // or holds another key under its version, re-publishes a membership that is locked to an older
  // personal key or lacks the current organisation recovery lock, posts this device's link, and
  // lets an admin make or replace the organisation recovery key. Every decision is taken from a
  // freshly fetched status; the result is the last status fetched. The first error ends the run;
  // what was published or stored before stays.
  [[nodiscard]] async::Task<Result<AccountStatus>> sync_keys();
  // POST /devices/{device}/links: this device's link to the person, signed with the membership's
  // signing seed and naming its version.
  [[nodiscard]] async::Task<Result<void>> post_device_link(keys::MembershipSecret membership);
  // PUT /account/personal. With a recovery key (16 bytes), the key is also published locked with it
  // for the status's "person" (the cached status, else a fresh one); with a proof, the proof goes
  // along.
  [[nodiscard]] async::Task<Result<void>> put_personal(keys::PersonalKey key,
                                                       std::optional<crypto::SecretBytes> recovery,
                                                       std::optional<json::Value> proof);
  // PUT /account/membership: the membership locked to `personal`, and to the organisation recovery
  // key of `status` when that key is trusted. A version the service already holds goes with its
  // published signature; a new one is signed by `signer` (the membership itself when none) and,
  // when the service holds an older membership, carries a "rotate" proof.
  [[nodiscard]] async::Task<Result<void>> put_membership(keys::MembershipSecret membership, keys::PersonalKey personal,
                                                         AccountStatus status,
                                                         std::optional<keys::MembershipSecret> signer);
  // Relocks onto the stored personal key every membership the service keeps locked to `old`, in the
  // order listed; the count relocked. Nothing is sent when the stored key is absent or of old's
  // version. The first failure ends the call; what was relocked stays relocked.
  [[nodiscard]] async::Task<Result<std::size_t>> move_old_memberships(keys::PersonalKey old);
  // Keeps every membership of this organisation that the service holds locked to the stored
  // personal key and this device lacks: the versions the person had before the current one, whose
  // envelopes only they open. A newly linked device learns them so. The count kept; nothing is
  // sent without a stored personal key; a record that does not open is left out.
  [[nodiscard]] async::Task<Result<std::size_t>> keep_old_memberships();

  // Account status. fetch_status asks the service and replaces the cached copy on success;
  // status gives the cached copy when there is one, else fetches.
  [[nodiscard]] async::Task<Result<AccountStatus>> fetch_status();
  [[nodiscard]] async::Task<Result<AccountStatus>> status();
  [[nodiscard]] std::optional<AccountStatus> cached() const;
  // The cached status's stage; "final" before the first fetch.
  [[nodiscard]] std::string stage() const;

  // Linking this device to the account (the new device's side). start_link makes a link key pair
  // and starts a session; the result is the session and the QR text to show. A new start replaces
  // (and wipes) any earlier pending link; a failed start keeps nothing. State "link session id
  // isn't valid" when the service names a session that could not go into a path.
  [[nodiscard]] async::Task<Result<LinkStart>> start_link();
  // One poll of the pending link: Waiting while nothing is decided (or none is pending), Denied
  // while the person refused it, Linked once the personal key arrived, checked out, was stored and
  // the key set-up ran. An approval is acted on once: whatever its outcome, the pending link is
  // gone afterwards.
  [[nodiscard]] async::Task<Result<LinkState>> check_link();
  // The six digits of the pending link, once known.
  [[nodiscard]] std::optional<std::string> link_digits() const;
  // Takes the pending link out (its key wiped), for a device linked another way meanwhile; its
  // session, none when no link was pending.
  [[nodiscard]] std::optional<std::string> drop_pending_link();
  // Opens the pins sealed by the approving device and adds those of users this device does not
  // pin yet (and the organisation recovery pin when there is none). Keys when they do not open,
  // State "pins" when they do not read, the store's error when they cannot be written.
  [[nodiscard]] Result<void> take_pins(const keys::PersonalKey& personal, std::string_view session,
                                       crypto::ByteView sealed);

  // Approving another device's link (this device already holds the personal key). link_request
  // reads the session, claims it when nobody has, and checks the new device's link key once it is
  // revealed; call it again while the code is absent. approve_link sends the personal key and the
  // pins sealed to the link key; `method` "qr" (exactly) says the request came through the QR
  // code. Both refuse a session id that could not go into a path with State "link session id
  // isn't valid", before any request.
  //
  // A session is claimed three times at most, and never again once the service took a claim: such a
  // session shown unclaimed again, or under another commitment than the claimed one, is Refused
  // "This sign-in request doesn't check out. …". Claims of all sessions together keep a pace: a
  // claim beyond it is Refused "Too many sign-in requests came at once. …" and is not sent.
  [[nodiscard]] async::Task<Result<LinkRequest>> link_request(std::string session);
  [[nodiscard]] async::Task<Result<void>> approve_link(LinkRequest request, std::string method);
  // The pace of link claims, by the transport's clock: this many at once, then one per interval.
  static constexpr int kLinkClaimBurst = 5;
  static constexpr std::int64_t kLinkClaimIntervalMs = 60'000;
  // This device's pins and organisation recovery pin, sealed for the new device of `session`.
  [[nodiscard]] Result<crypto::Bytes> seal_pins(const keys::PersonalKey& personal, std::string_view session) const;

 private:
  [[nodiscard]] std::string membership_prefix() const;
  // The trust decision of verified_member, without the store write.
  [[nodiscard]] bool vouched_for(const PublishedKey& key, const std::optional<Pin>& pin) const;
  [[nodiscard]] std::optional<Pin> pin_of(const std::string& user) const;
  // Writes `next` as the organisation recovery pin when the pin is still `before`.
  [[nodiscard]] Result<bool> replace_org_pin(const std::optional<OrgPin>& before, const OrgPin& next);

  // Makes a new organisation recovery key of `version`, granted to `admin`, and publishes it.
  [[nodiscard]] async::Task<Result<void>> publish_org_recovery(keys::MembershipSecret admin, std::uint64_t version);

  std::string product_;
  std::string org_;
  std::string user_;
  std::string device_;
  std::string signature_key_;
  std::shared_ptr<Transport> transport_;
  std::shared_ptr<Store> store_;
  crypto::SecretBytes seed_;
  mutable std::atomic<std::uint64_t> key_changes_{0};

  async::AsyncMutex key_setup_lock_;
  std::mutex pins_mutex_;  // read-modify-write of the pins and of the org recovery pin
  mutable std::mutex status_mutex_;
  std::optional<AccountStatus> status_cache_;

  // This device's claim of a link session: the challenge it posted and the commitment the session
  // showed when it was claimed. A reveal is checked against that commitment, never against one
  // read later, which the service could replace with its own after seeing the challenge.
  struct LinkClaim {
    crypto::Bytes challenge;
    std::string commitment;
  };
  // What this device did with one link session. Each claim draws a new challenge and so new
  // digits: a service that could have it claim again and again, each time under a commitment of
  // its own, would search the digits online. So a session is claimed a few times at most, and one
  // whose claim the service took is never claimed again.
  struct SessionClaims {
    std::optional<LinkClaim> claim;  // the latest claim; gone once its approval went through
    int posted = 0;                  // claims sent for the session
    bool taken = false;              // the service took a claim: it said so, or showed it as the session's
  };
  // Device linking. Each lock is held only while one value is copied in or out.
  [[nodiscard]] SessionClaims session_claims(const std::string& session) const;
  // Keeps a new claim of `session` before it is sent, when the pace of claims allows one now; the
  // challenge drawn for it, or none when claims must wait.
  [[nodiscard]] std::optional<crypto::Bytes> begin_claim(const std::string& session, const std::string& commitment);
  // The service took the session's claim of `challenge`.
  void claim_taken(const std::string& session, const crypto::Bytes& challenge);
  // Forgets the session's claim when it is still that of `challenge` (a claim the service refused).
  void forget_link_claim(const std::string& session, const crypto::Bytes& challenge);
  // Takes the pending link out when it is still the one of `session`.
  [[nodiscard]] std::optional<PendingLink> take_pending_link(const std::string& session);
  mutable std::mutex link_mutex_;
  std::optional<PendingLink> pending_link_;
  mutable std::mutex challenges_mutex_;
  std::map<std::string, SessionClaims> link_claims_;  // by session; only sessions this device claimed
  // Claims across all sessions, on the transport's clock: announcing new sessions must not buy a
  // service more tries.
  PacedBudget claim_pace_{kLinkClaimBurst, kLinkClaimIntervalMs};
  // One link_request at a time: two lookups of one request at once (a prompt's and a QR code's)
  // would both claim it, and the one refused would take the other's claim for another device's.
  async::AsyncMutex link_lookup_lock_;
};

}  // namespace corvane::account
