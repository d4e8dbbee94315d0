#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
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

template <class T>
struct IsAsyncTask : std::false_type {};
template <class T>
struct IsAsyncTask<async::Task<T>> : std::true_type {};

// A value under a plain mutex, reached only through with(f): the lock is held for one call of a
// plain function and let go when it returns, and what f returns leaves as a value. A coroutine's
// task cannot come out of it, so the lock is never held across an await.
template <class T>
class Guarded {
 public:
  Guarded() = default;
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  template <class F>
  auto with(F&& f) {
    static_assert(!IsAsyncTask<std::remove_cvref_t<std::invoke_result_t<F&, T&>>>::value,
                  "no lock across an await: with() takes a plain function");
    const std::lock_guard lock(mutex_);
    return f(value_);
  }
  template <class F>
  auto with(F&& f) const {
    static_assert(!IsAsyncTask<std::remove_cvref_t<std::invoke_result_t<F&, const T&>>>::value,
                  "no lock across an await: with() takes a plain function");
    const std::lock_guard lock(mutex_);
    return f(value_);
  }

 private:
  mutable std::mutex mutex_;
  T value_;
};

// The room engines loaded so far, by room id, with how many times they were all dropped and a
// counter of their uses (least recently used go first).
struct LoadedRooms {
  std::map<std::string, std::shared_ptr<LockedEngine>, std::less<>> engines;
  std::uint64_t generation = 0;
  std::uint64_t uses = 0;

  // Keeps a newly loaded engine, then lets the least recently used engines that nobody holds go
  // until at most `max_loaded` are loaded; one in use is never dropped.
  void keep(std::string room, std::shared_ptr<LockedEngine> engine, std::size_t max_loaded);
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
  static constexpr std::size_t kMaxLoadedRooms = 256;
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

  // Room engines loaded so far.
  Guarded<LoadedRooms> rooms;
  // Devices whose certificate was checked: device id → (signature key, user id).
  using CheckedDevices = std::map<std::string, std::pair<crypto::Bytes, std::string>, std::less<>>;
  Guarded<CheckedDevices> certs;
  // Room id → (when the list was fetched, host clock ms; the room's user ids).
  using MemberLists = std::map<std::string, std::pair<std::int64_t, std::vector<std::string>>, std::less<>>;
  Guarded<MemberLists> members;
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
  // Room id → the room's one lock, and the number of locks at which those nobody holds go.
  struct RoomLocks {
    std::map<std::string, std::shared_ptr<async::AsyncMutex>, std::less<>> locks;
    std::size_t sweep_at = kMinRoomLockSweep;
  };
  Guarded<RoomLocks> room_locks_;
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
