#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "crypto/bytes.h"
#include "crypto/secret_bytes.h"
#include "groupbase/certificate_authority.h"
#include "groupbase/certificate_json.h"
#include "groupbase/checked_certificates.h"
#include "groupbase/clock.h"
#include "groupbase/locked_storage.h"
#include "groupbase/suite.h"
#include "mls/group/group.h"
#include "room/commit_records.h"
#include "room/device.h"
#include "room/envelope.h"
#include "room/error.h"
#include "room/key_material.h"
#include "room/key_packages.h"
#include "room/keys.h"
#include "room/numbers.h"
#include "room/room_keys.h"

namespace corvane::room {

// A commit's key update, held from this device's commit until the service's verdict on it; never
// saved.
struct PendingUpdate {
  RoomEpoch epoch;  // the room epoch the commit opens
  crypto::SecretBytes epoch_key;
  Generation generation;
  crypto::SecretBytes room_key;
};

// A record as sent: the room epoch it was sealed in and its bytes.
struct Encrypted {
  RoomEpoch epoch;
  crypto::Bytes record;
};

// One device's view of one room: the MLS group it holds for the room (once it has created or
// joined one), the keys it has learned for the room's epochs and room-key generations, and the
// MLS layer's storage for the group. Used by one caller at a time; only the storage has a lock.
//
// The group's state lives in the storage: every operation that changes the group writes it there,
// so that save() carries it.
//
// Every room is handed its clock where it comes to life (empty, load, create, join, join_external)
// and reads the time there alone, for the operations whose callers hand it none. The clock must
// not be empty.
class Room {
 public:
  // A room this device belongs to but holds no group for yet.
  static Room empty(std::string room, const Device& device, const groupbase::CertificateAuthority& ca,
                    groupbase::Clock clock);

  // The room that save() wrote; the room id comes from the state, the device and authority from
  // the caller. Fails, leaving nothing behind, with "saved state" (a packed stream that does not
  // unpack), "room state" (JSON that is not a saved room, a group id that is not base64, or key
  // numbers that no room writes: see RoomKeys::from_saved), "state" (a storage entry that is not base64) or an MLS
  // error (a stored group that does not read). A group id whose group the storage does not hold loads a room without a
  // group.
  static Result<Room> load(crypto::ByteView state, const Device& device, const groupbase::CertificateAuthority& ca,
                           groupbase::Clock clock);
  // The packed saved state: everything that survives a restart (not a pending update).
  [[nodiscard]] crypto::SecretBytes save() const;

  Room(Room&&) noexcept = default;
  Room& operator=(Room&&) noexcept = default;
  ~Room() = default;

  [[nodiscard]] const std::string& room() const noexcept { return room_; }
  // The keys and settings the room holds, as save() writes them.
  [[nodiscard]] const Keys& keys() const noexcept { return keys_.state(); }
  [[nodiscard]] bool in_group() const noexcept { return group_.has_value(); }
  // epoch_base plus the group's epoch; none without a group. A sum past 2^64 - 1 fails with
  // "room epoch number out of range".
  [[nodiscard]] Result<std::optional<RoomEpoch>> epoch() const;
  [[nodiscard]] groupbase::Suite suite() const noexcept { return keys_.suite(); }
  // The history mode as last set, "from-join" when it never was.
  [[nodiscard]] std::string history_mode() const { return keys_.history_mode(); }
  [[nodiscard]] bool history_authenticated() const noexcept { return keys_.history_authenticated(); }
  // Changes nothing once the mode was set from an authenticated source.
  void set_history_mode(std::string mode, bool authenticated) {
    keys_.set_history_mode(std::move(mode), authenticated);
  }
  // Raises seen_generation to `generation`; never lowers it. Any generation past kMaxGeneration
  // counts as the first one past it.
  void note_generation(Generation generation) noexcept { keys_.note_generation(generation); }
  // The generations that hold room keys, ascending.
  [[nodiscard]] std::vector<Generation> held_generations() const { return keys_.held_generations(); }
  // Adds `key` to the keys of `generation` as a key to read with and raises `generation` to it;
  // false, changing nothing, when that generation already holds the same bytes or
  // kMaxKeysPerGeneration keys, when the room holds kMaxReadingRoomKeys room keys, for a generation
  // past kMaxGeneration or for a key of neither suite's length.
  bool hold_room_key(Generation generation, crypto::ByteView key) { return keys_.hold_room_key(generation, key); }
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
  [[nodiscard]] Result<groupbase::DeviceCertificate> validate_member(crypto::ByteView identity,
                                                                     crypto::ByteView signature_key) const;

  // Seals and signs a record in the current epoch: "not in this room yet" without a group, "no key
  // for this epoch" when the epoch's key is not held. Changes nothing.
  [[nodiscard]] Result<Encrypted> encrypt(std::string_view msg_id, crypto::ByteView payload) const;
  // The payload of a record of `epoch` by `sender`; none when no key of that epoch is held (with
  // or without a group). Fails with the sealing error or "bad record signature". Changes nothing.
  [[nodiscard]] Result<std::optional<crypto::SecretBytes>> decrypt(RoomEpoch epoch, std::string_view sender,
                                                                   std::string_view msg_id, crypto::ByteView record,
                                                                   crypto::ByteView sender_key, bool allow_v1) const;
  // A copy of the held key of `epoch`.
  [[nodiscard]] std::optional<crypto::SecretBytes> epoch_key(RoomEpoch epoch) const;

  // Room keys: key material, import and envelopes. A key learned here is held only when its length
  // is one the room can use: an epoch key of the group the room holds must have its suite's length;
  // room keys, and epoch keys before the room holds a group or of earlier groups, either suite's.

  // Takes what it can from a commit's key records, in the order of the room log. Every record
  // that decodes raises seen_generation, checked or not. With a committer only v2 records signed
  // by that device over that commit count; without one only v1 records. Archive records are used
  // first (they need the held epoch key), then epoch records (they need a held room key); an epoch
  // already held is never replaced. What does not decode, verify or open is skipped. A committer's
  // records confirm the room keys they tie to an epoch key this room derived from its group since
  // it was loaded; all else they teach is a key to read with.
  void absorb_key_material(std::span<const crypto::Bytes> key_records, const std::optional<Committer>& committer) {
    keys_.absorb_key_material(room_, key_records, committer);
  }
  // Holds the room keys (by generation, to read with) and the epoch keys (by room epoch number) not
  // held yet; a held epoch key is never replaced. Returns how many keys were new.
  uint32_t import_keys(std::span<const NumberedKey> archives, std::span<const NumberedKey> epochs) {
    return keys_.import_keys(archives, epochs);
  }
  // For each held generation, ascending (only those in `generations` when given), the first room
  // key held for it sealed to every member, in ascending user order (of two entries for one user the
  // later wins). The first sealing failure fails the call.
  [[nodiscard]] Result<std::vector<Envelope>> seal_envelopes(
      std::span<const Member> members, const std::optional<std::vector<Generation>>& generations) const {
    return keys_.seal_envelopes(room_, members, generations);
  }
  // Opens the envelopes addressed to this device's user with the pair of their version and holds
  // the room keys, to read with; others, and those that do not open, are skipped, and an envelope
  // tried before is not opened again. Returns how many were new.
  uint32_t open_envelopes(std::span<const Envelope> envelopes, std::span<const MembershipPair> memberships) {
    return keys_.open_envelopes(room_, device_.user, envelopes, memberships);
  }
  // The generation of a new room key: max(generation, seen_generation) + 1, so 0 for a room that
  // was never told of one; past kMaxGeneration, one above the generations this room holds in the
  // lower half of the range (see RoomKeys::next_generation).
  [[nodiscard]] Result<Generation> next_generation() const { return keys_.next_generation(); }

  // Creating and joining the group; this device's commits.

  // A new room: its history mode set as authenticated, then create_group.
  static Result<Room> create(std::string room, const Device& device, const groupbase::CertificateAuthority& ca,
                             groupbase::Clock clock, crypto::Bytes group_id, crypto::ByteView external_sender,
                             groupbase::Suite suite, RoomEpoch epoch_base, std::string history_mode);
  // A room joined from a Welcome (join_welcome).
  static Result<Room> join(std::string room, const Device& device, const groupbase::CertificateAuthority& ca,
                           groupbase::Clock clock, crypto::ByteView welcome, KeyPackages& key_packages,
                           RoomEpoch epoch_base, int64_t now, std::optional<crypto::ByteView> ratchet_tree);

  // Creates the room's group with this device as its one member and the service (signature key
  // `external_sender`) as its external sender, replacing a group held before, whose stored state
  // it deletes. Keeps an epoch key already held for `epoch_base`. This device's leaf lifetime
  // starts at the room's clock. The suite and epoch base stay set even when it fails.
  Result<void> create_group(crypto::Bytes group_id, crypto::ByteView external_sender, groupbase::Suite suite,
                            RoomEpoch epoch_base);
  // The same, with this device's leaf lifetime starting at `now` (Unix ms) rather than the room's
  // clock.
  Result<void> create_group(crypto::Bytes group_id, crypto::ByteView external_sender, groupbase::Suite suite,
                            RoomEpoch epoch_base, int64_t now);
  // Joins from a Welcome made for one of `key_packages`, which then forgets the one used (the
  // caller saves them). The group's tree comes from `ratchet_tree` or the Welcome. Fails with "not
  // a welcome", "ratchet tree", "a member without a valid Corvane certificate", "this room's tree
  // holds a key of the wrong length", "unsupported ciphersuite {}" or an MLS error, keeping the
  // group held before and every key package. On success the group held before is gone from the
  // storage too.
  Result<void> join_welcome(crypto::ByteView welcome, KeyPackages& key_packages, RoomEpoch epoch_base, int64_t now,
                            std::optional<crypto::ByteView> ratchet_tree);
  // A room joined by external commit (join_by_external_commit), with the output to post.
  static Result<std::pair<Room, CommitOutput>> join_external(std::string room, const Device& device,
                                                             const groupbase::CertificateAuthority& ca,
                                                             groupbase::Clock clock, crypto::ByteView group_info,
                                                             std::span<const Member> members, RoomEpoch epoch_base,
                                                             int64_t now, std::optional<crypto::ByteView> ratchet_tree);
  // Joins, or rejoins, by external commit from a GroupInfo MLSMessage, replacing this device's own
  // stale leaves, with a new room key sealed to `members`. The room drops its group and storage
  // first (keys stay); on success it is in the new epoch, to be saved only once the service has
  // accepted the commit. Fails with "not a GroupInfo", "unsupported ciphersuite {}", "ratchet
  // tree", "this room's tree holds a key of the wrong length", "a member without a valid Corvane
  // certificate", a sealing error or an MLS error, leaving the room without a group.
  Result<CommitOutput> join_by_external_commit(crypto::ByteView group_info, std::span<const Member> members,
                                               RoomEpoch epoch_base, int64_t now,
                                               std::optional<crypto::ByteView> ratchet_tree);

  // The member devices whose certificates the authority vouches for, in leaf order; empty without
  // a group.
  [[nodiscard]] std::vector<Leaf> leaves() const;
  // The devices that `adds` (KeyPackage MLSMessages) and the pending Add proposals would bring in,
  // skipping key packages of another suite, devices without a valid certificate and pending Adds
  // whose key package's lifetime does not cover the room's clock. Fails with an MLS error, "not a
  // key package" or "a key package with a key of the wrong length".
  [[nodiscard]] Result<std::vector<Candidate>> candidates(std::span<const crypto::Bytes> adds) const;
  // The same, with lifetimes checked against `now` (Unix ms) rather than the room's clock.
  [[nodiscard]] Result<std::vector<Candidate>> candidates(std::span<const crypto::Bytes> adds, int64_t now) const;
  // Builds and stages this device's commit with key material for the next epoch and, when a new
  // room key is made (or new users join a "full" history room), envelopes for `members`. The
  // current room key is carried on only when it is confirmed; otherwise a new one is made. Drops
  // pending Add proposals that fail the room's checks first, among them those whose key package's
  // lifetime does not cover the request's time. The changes list the removals of the pending
  // Remove proposals it carries too. The caller posts the output and reports the verdict with
  // commit_accepted or commit_refused.
  Result<CommitOutput> commit(const CommitRequest& request, std::span<const Member> members);
  // The service took the commit: the group moves on and the commit's keys are held, its room key
  // confirmed.
  Result<void> commit_accepted(int64_t now);
  // The service refused the commit: the staged commit and its keys are dropped.
  Result<void> commit_refused();
  // This epoch's GroupInfo with the ratchet tree, signed by this device, as an MLSMessage.
  [[nodiscard]] Result<crypto::Bytes> group_info() const;

  // Other members' commits and the service's proposals.

  // Whether the caller admits a device that another member's commit added, given its validated
  // certificate.
  using AdmitTest = std::function<bool(const groupbase::DeviceCertificate&)>;
  // Applies another member's commit of the current epoch (MLS or external) and learns its epoch
  // key and the committer's key material; none for a commit of another epoch, which changes
  // nothing. The devices that came and went, added ones first. Certificates, key lengths and an
  // external commit's removals are checked before the merge; a tree that fails the key-length
  // check after it leaves the group moved in memory, and the room must then not be saved.
  Result<std::optional<std::vector<DeviceChange>>> apply_commit(crypto::ByteView commit,
                                                                std::span<const crypto::Bytes> key_records, int64_t now,
                                                                const AdmitTest& admit);
  // Keeps a proposal of the service (the group's external sender) for the next commit; false for
  // another epoch or a message that is not a proposal.
  Result<bool> apply_proposal(crypto::ByteView proposal);

 private:
  Room(RoomKeys keys, std::optional<mls::Group> group, std::string room, Device device,
       groupbase::CertificateAuthority ca, groupbase::Clock clock, std::unique_ptr<groupbase::LockedStorage> storage);

  // The room's clock in seconds since the Unix epoch, as key-package lifetimes count.
  [[nodiscard]] uint64_t clock_seconds() const;

  RoomKeys keys_;
  std::optional<mls::Group> group_;
  std::string room_;
  Device device_;
  mls::SigningKey signer_;  // device_'s seed, imported once for every record and commit it signs
  groupbase::CheckedCertificates ca_;
  groupbase::Clock clock_;
  std::optional<PendingUpdate> pending_;
  std::unique_ptr<groupbase::LockedStorage> storage_;

  // Private helpers of creating, joining and committing.

  Result<void> create_group_at(crypto::Bytes group_id, crypto::ByteView external_sender, groupbase::Suite suite,
                               RoomEpoch epoch_base, uint64_t now_seconds);
  [[nodiscard]] Result<std::vector<Candidate>> candidates_at(std::span<const crypto::Bytes> adds, uint64_t today) const;

  // Writes the group's state into the room's storage, so that save() carries it.
  Result<void> store_group(const mls::Group& group);
  // Deletes the state of the group held so far, secrets and all, from the storage: a group of
  // another id replaces it.
  void forget_replaced_group(crypto::ByteView replacement_id);
  // Drops the pending Add proposals that the commit would refuse; how many were dropped.
  size_t drop_unwanted_proposals(const CommitRequest& request);
  // The leaves of `tree` whose certificates name this device: what a rejoin replaces.
  [[nodiscard]] std::vector<mls::LeafIndex> own_stale_leaves(const mls::RatchetTreeNodes& tree) const;

  // Private helpers of applying commits and proposals.

  // Once another member's commit is merged: checks the new tree's key lengths, holds the new
  // epoch's key and the committer's key material, and writes the group's state to the storage.
  // A failure leaves the group moved in memory, and the room must then not be saved.
  Result<void> enter_merged_epoch(std::span<const crypto::Bytes> key_records, const std::optional<Committer>& committer,
                                  int64_t now);
};

}  // namespace corvane::room
