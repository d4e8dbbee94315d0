#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/bytes.h"
#include "crypto/secret_bytes.h"
#include "mls/group.h"
#include "room/certificate_authority.h"
#include "room/certificate_json.h"
#include "room/device.h"
#include "room/error.h"
#include "room/keys.h"
#include "room/locked_storage.h"
#include "room/suite.h"

namespace corvane::room {

// A commit's key update, held from this device's commit until the service's verdict on it; never
// saved.
struct PendingUpdate {
  uint64_t epoch = 0;  // the room epoch number the commit opens
  crypto::SecretBytes epoch_key;
  int64_t generation = 0;
  crypto::SecretBytes room_key;
};

// A record as sent: the room epoch it was sealed in and its bytes.
struct Encrypted {
  uint64_t epoch = 0;
  crypto::Bytes record;
};

// One device's view of one room: the MLS group it holds for the room (once it has created or
// joined one), the keys it has learned for the room's epochs and room-key generations, and the
// MLS layer's storage for the group. Used by one caller at a time; only the storage has a lock.
//
// The group's state lives in the storage: every operation that changes the group writes it there,
// so that save() carries it.
class Room {
 public:
  // A room this device belongs to but holds no group for yet.
  static Room empty(std::string room, const Device& device, const CertificateAuthority& ca);

  // The room that save() wrote; the room id comes from the state, the device and authority from
  // the caller. Fails, leaving nothing behind, with "saved state" (a packed stream that does not
  // unpack), "room state" (JSON that is not a saved room, or a group id that is not base64),
  // "state" (a storage entry that is not base64) or an MLS error (a stored group that does not
  // read). A group id whose group the storage does not hold loads a room without a group.
  static Result<Room> load(crypto::ByteView state, const Device& device, const CertificateAuthority& ca);
  // The packed saved state: everything that survives a restart (not a pending update).
  [[nodiscard]] crypto::SecretBytes save() const;

  Room(Room&&) noexcept = default;
  Room& operator=(Room&&) noexcept = default;
  ~Room() = default;

  [[nodiscard]] const std::string& room() const noexcept { return room_; }
  [[nodiscard]] const Keys& keys() const noexcept { return keys_; }
  [[nodiscard]] bool in_group() const noexcept { return group_.has_value(); }
  // epoch_base plus the group's epoch; none without a group. A sum past 2^64 - 1 fails with
  // "room epoch number out of range".
  [[nodiscard]] Result<std::optional<uint64_t>> epoch() const;
  [[nodiscard]] Suite suite() const noexcept { return keys_.suite; }
  // The history mode as last set, "from-join" when it never was.
  [[nodiscard]] std::string history_mode() const;
  [[nodiscard]] bool history_authenticated() const noexcept { return keys_.history_authenticated; }
  // Changes nothing once the mode was set from an authenticated source.
  void set_history_mode(std::string mode, bool authenticated);
  // Raises seen_generation to `generation`; never lowers it.
  void note_generation(int64_t generation) noexcept;
  // The generations that hold room keys, ascending.
  [[nodiscard]] std::vector<uint64_t> held_generations() const;
  // Adds `key` to the keys of `generation` and raises `generation` to it; false, changing nothing,
  // when that generation already holds the same bytes, or for a negative generation.
  bool hold_room_key(int64_t generation, crypto::ByteView key);
  // The group's ratchet tree, `optional<Node> ratchet_tree<V>` of RFC 9420; "not in this room"
  // without a group.
  [[nodiscard]] Result<crypto::Bytes> ratchet_tree() const;
  // Whether the current epoch began seven days or more before `now`. The first call on a room
  // with a group but no start time takes `now` as the start and answers false.
  bool needs_update(int64_t now) noexcept;
  // Dates the epoch back six days, so that needs_update turns true one day after `now`.
  void defer_update(int64_t now) noexcept;
  // The certificate of a member's credential identity and signature key; "a member without a
  // valid Corvane certificate" when the authority does not vouch for it.
  [[nodiscard]] Result<DeviceCertificate> validate_member(crypto::ByteView identity,
                                                          crypto::ByteView signature_key) const;

  // Seals and signs a record in the current epoch: "not in this room yet" without a group, "no key
  // for this epoch" when the epoch's key is not held. Changes nothing.
  [[nodiscard]] Result<Encrypted> encrypt(std::string_view msg_id, crypto::ByteView payload) const;
  // The payload of a record of `epoch` by `sender`; none when no key of that epoch is held (with
  // or without a group). Fails with the sealing error or "bad record signature". Changes nothing.
  [[nodiscard]] Result<std::optional<crypto::SecretBytes>> decrypt(uint64_t epoch, std::string_view sender,
                                                                   std::string_view msg_id, crypto::ByteView record,
                                                                   crypto::ByteView sender_key, bool allow_v1) const;
  // A copy of the held key of `epoch`.
  [[nodiscard]] std::optional<crypto::SecretBytes> epoch_key(uint64_t epoch) const;

 private:
  Room(Keys keys, std::optional<mls::Group> group, std::string room, Device device, CertificateAuthority ca,
       std::unique_ptr<LockedStorage> storage);

  Keys keys_;
  std::optional<mls::Group> group_;
  std::string room_;
  Device device_;
  CertificateAuthority ca_;
  std::optional<PendingUpdate> pending_;
  std::unique_ptr<LockedStorage> storage_;
};

}  // namespace corvane::room
