#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "account/account.h"
#include "account/store.h"
#include "account/transport.h"
#include "async/async_mutex.h"
#include "async/task.h"
#include "chat/error.h"
#include "chat/member_key.h"
#include "crypto/bytes.h"
#include "crypto/secret_bytes.h"
#include "groupbase/certificate_authority.h"
#include "groupbase/certificate_json.h"

namespace corvane::chat {

// This device as the chat client knows it.
struct Identity {
  std::string id;                            // the device id the service assigned
  std::string user;                          // the person's user id
  groupbase::SignedCertificate certificate;  // this device's certificate, as last installed
  crypto::SecretBytes seed;                  // the 32-byte Ed25519 signing seed

  [[nodiscard]] Identity clone() const { return {id, user, certificate, seed.clone()}; }
};

// A room engine behind its own asynchronous mutex, held across awaits by whichever operation works
// on the room. Defined with the room engine.
struct LockedEngine;

// A value under a plain mutex that is held only for a map operation, never across an await.
template <class T>
struct Guarded {
  mutable std::mutex mutex;
  T value;
};

// What the client's helpers and the room hooks share: who this device is, its organisation's
// authority, the account keys, the host's transport and store, and the caches of checked devices.
class Shared {
 public:
  Shared(std::string product_name, groupbase::CertificateAuthority org_authority, crypto::Bytes external_sender_key,
         account::AccountContext account_context, Identity me)
      : product(std::move(product_name)),
        authority(std::move(org_authority)),
        sender_key(std::move(external_sender_key)),
        transport(account_context.transport),
        store(account_context.store),
        account(std::move(account_context)),
        device_(std::move(me)) {}
  Shared(const Shared&) = delete;
  Shared& operator=(const Shared&) = delete;

  const std::string product;
  const groupbase::CertificateAuthority authority;  // product, the organisation and its certificate key
  const crypto::Bytes sender_key;                   // the service's external sender key for new groups
  const std::shared_ptr<account::Transport> transport;
  const std::shared_ptr<account::Store> store;
  account::Account account;

  // A copy of this device's identity.
  [[nodiscard]] Identity me() const {
    const std::lock_guard lock(device_mutex_);
    return device_.clone();
  }
  // Installs a renewed certificate.
  void replace_certificate(groupbase::SignedCertificate certificate) {
    const std::lock_guard lock(device_mutex_);
    device_.certificate = std::move(certificate);
  }

  // Drops every loaded room engine; each is loaded again on its next use. An engine still in use
  // lives on with its user, marked retired, and keeps its room's lock: the next engine of the room
  // is loaded under that same lock, once the user has let it go.
  void clear_rooms();
  // Hands out a loaded engine, marking it used now; null when the room has none loaded.
  [[nodiscard]] std::shared_ptr<LockedEngine> loaded_room(std::string_view room);
  // Keeps a newly loaded engine, then lets the least recently used engines that nobody holds go
  // until at most kMaxLoadedRooms are loaded; one in use is never dropped. Under the "rooms" lock.
  void keep_room_locked(std::string room, std::shared_ptr<LockedEngine> engine);
  static constexpr std::size_t kMaxLoadedRooms = 256;
  // How many times the engines were dropped; read and changed under the "rooms" lock.
  [[nodiscard]] std::uint64_t rooms_generation() const noexcept { return rooms_generation_; }
  // The one lock of a room, the same for as long as anyone holds it (an engine, an owner, a
  // waiter) whatever happens to the room's engines. Locks that nobody holds are let go once the
  // number kept has doubled since they were last let go (at least kMinRoomLockSweep).
  [[nodiscard]] std::shared_ptr<async::AsyncMutex> room_lock(std::string_view room);
  static constexpr std::size_t kMinRoomLockSweep = 1024;
  // How many room locks are kept.
  [[nodiscard]] std::size_t room_locks_kept() const;

  // A device's signature key and user from its certificate: from the cache, else fetched from the
  // service and checked against the authority (times are not looked at). Nothing when it cannot be
  // had or does not check out, and for an id that cannot go into a path (with no request).
  [[nodiscard]] async::Task<std::optional<std::pair<crypto::Bytes, std::string>>> fetch_certificate(std::string device);
  // The published membership keys of a room's people that the account trusts; empty on any failure.
  // Whether each person is in the room is the room's to decide: it seals only to its roster.
  [[nodiscard]] async::Task<MemberKeys> member_keys(std::string room);
  // A published member key when it may be sealed to: for this person's own user only one of the
  // membership keys this device holds (the service cannot hand this person a key of its own), for
  // anyone else a key the account trusts. None when it may not; the store's failure to pin it or
  // to read the held keys is an error.
  [[nodiscard]] async::Task<Result<std::optional<MemberKey>>> trusted_member_key(account::PublishedKey key);
  // The room's member user ids, from a list fetched less than 10 s before by the host clock or
  // fetched now. State "members unavailable ({status})" for a refused list.
  [[nodiscard]] async::Task<Result<std::vector<std::string>>> fetch_members(std::string room);

  // Room engines loaded so far, by room id.
  Guarded<std::map<std::string, std::shared_ptr<LockedEngine>, std::less<>>> rooms;
  // Devices whose certificate was checked: device id → (signature key, user id).
  Guarded<std::map<std::string, std::pair<crypto::Bytes, std::string>, std::less<>>> certs;
  // Room id → (when the list was fetched, host clock ms; the room's user ids).
  Guarded<std::map<std::string, std::pair<std::int64_t, std::vector<std::string>>, std::less<>>> members;
  // "{device}:{signature key as base64url}" of each device whose link to its user was confirmed.
  Guarded<std::set<std::string, std::less<>>> links;

  // Lookups that failed lately ("cert:{device}", "link:{device}:{key}"), asked again only after
  // 30 s by the host clock: a log full of records from one unknown sender makes one request, not
  // one per record.
  [[nodiscard]] bool failed_lately(std::string_view lookup);
  void note_failure(std::string lookup);

 private:
  mutable std::mutex device_mutex_;
  Identity device_;
  std::uint64_t rooms_generation_ = 0;  // guarded by rooms.mutex
  std::uint64_t room_uses_ = 0;         // guarded by rooms.mutex
  // Room id → the room's one lock.
  Guarded<std::map<std::string, std::shared_ptr<async::AsyncMutex>, std::less<>>> room_locks_;
  std::size_t room_lock_sweep_at_ = kMinRoomLockSweep;  // guarded by room_locks_.mutex
  // Failed lookup → when it failed (host clock ms).
  Guarded<std::map<std::string, std::int64_t, std::less<>>> failed_lookups_;
};

// The user ids of a room's member list {"members":[{"userId":…},…]}, in order; Error::Account
// "unexpected answer: {}" when the body does not read.
[[nodiscard]] Result<std::vector<std::string>> member_ids(crypto::ByteView body);

// False without a key; otherwise whether the Ed25519 signature verifies.
[[nodiscard]] bool verify_with_optional_key(std::optional<crypto::Bytes> public_key, crypto::ByteView message,
                                            crypto::ByteView signature);

}  // namespace corvane::chat
