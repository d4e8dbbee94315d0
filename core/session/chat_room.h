#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/bytes.h"
#include "crypto/secret_bytes.h"
#include "ffi_types/core_records.h"
#include "ffi_types/values.h"
#include "room/room.h"
#include "session/chat_key_packages.h"
#include "session/object_lock.h"
#include "session/to_core.h"

namespace corvane::session {

namespace testing {
class LockFault;
}  // namespace testing

// A device's view of one room: the core's Room behind one lock that every method holds for its
// whole run (a failure that unwinds while it is held leaves the object unusable, see ObjectLock).
// Each method converts its records, forwards to the Room operation of the same name and converts
// the result; a failure is CoreError with the room's own text. It touches neither network nor
// store: the host saves and loads its state. The operations whose exported signatures take no time
// (candidates, create_group, apply_proposal) read the system clock of system_clock.h.
class ChatRoom {
 public:
  explicit ChatRoom(room::Room room) : room_(std::move(room)) {}

  // A room this device belongs to but holds no group for yet. "a device seed is 32 bytes" for
  // another seed length.
  static CoreResult<std::shared_ptr<ChatRoom>> empty(std::string room, const ffi_types::DeviceKeys& device,
                                                     const ffi_types::Authority& ca);
  // The room that save() wrote, with the device and authority given again.
  static CoreResult<std::shared_ptr<ChatRoom>> load(crypto::ByteView state, const ffi_types::DeviceKeys& device,
                                                    const ffi_types::Authority& ca);

  // Learns room and epoch keys from a commit's key material, in log order.
  void absorb_key_material(std::span<const crypto::Bytes> key_records,
                           const std::optional<ffi_types::Committer>& committer);
  // Applies another member's commit; none when it is not for this epoch. Every added device comes
  // back admitted: the caller checks each one itself.
  CoreResult<std::optional<std::vector<ffi_types::DeviceChange>>> apply_commit(
      crypto::ByteView commit, std::span<const crypto::Bytes> key_records, std::int64_t now);
  // False when the proposal is for another epoch.
  CoreResult<bool> apply_proposal(crypto::ByteView proposal);
  CoreResult<std::vector<ffi_types::Candidate>> candidates(std::span<const crypto::Bytes> adds);
  // Staged until commit_accepted or commit_refused. Of two members_ entries for one user the later
  // counts.
  CoreResult<ffi_types::CommitOutput> commit(const ffi_types::CommitRequest& request,
                                             std::span<const ffi_types::Member> members_);
  CoreResult<void> commit_accepted(std::int64_t now);
  CoreResult<void> commit_refused();
  CoreResult<void> create_group(crypto::ByteView group_id, crypto::ByteView external_sender, ffi_types::RoomSuite suite,
                                std::uint64_t epoch_base);
  // None when no key of that epoch is held.
  CoreResult<std::optional<crypto::SecretBytes>> decrypt(std::uint64_t epoch, std::string_view sender,
                                                         std::string_view msg_id, crypto::ByteView record,
                                                         crypto::ByteView sender_key, bool allow_v1);
  void defer_update(std::int64_t now);
  CoreResult<ffi_types::Encrypted> encrypt(std::string_view msg_id, crypto::ByteView payload);
  // The epoch base plus the group's epoch; none without a group. Fails with "room epoch number out
  // of range" when that sum passes 2^64 - 1 (a base the service handed in that no epoch can follow).
  CoreResult<std::optional<std::uint64_t>> epoch();
  std::optional<crypto::SecretBytes> epoch_key(std::uint64_t epoch);
  CoreResult<crypto::Bytes> group_info();
  std::vector<std::uint64_t> held_generations();
  bool history_authenticated();
  // "from-join" when none is set.
  std::string history_mode();
  // The count of keys that were new; nothing held is replaced.
  std::uint32_t import_keys(std::span<const ffi_types::NumberedKey> archives,
                            std::span<const ffi_types::NumberedKey> epochs);
  bool in_group();
  // The room is in the new epoch at once; the caller saves it only once the service accepts.
  CoreResult<ffi_types::CommitOutput> join_by_external_commit(crypto::ByteView group_info,
                                                              std::span<const ffi_types::Member> members_,
                                                              std::uint64_t epoch_base, std::int64_t now,
                                                              std::optional<crypto::ByteView> ratchet_tree);
  // Uses one of the given store's key packages; takes that store's lock first, then this room's.
  CoreResult<void> join_welcome(crypto::ByteView welcome, ChatKeyPackages& key_packages, std::uint64_t epoch_base,
                                std::int64_t now, std::optional<crypto::ByteView> ratchet_tree);
  std::vector<ffi_types::Leaf> leaves();
  bool needs_update(std::int64_t now);
  void note_generation(std::int64_t generation);
  // The number of room keys that were new. Of two pairs with one version the later counts.
  std::uint32_t open_envelopes(std::span<const ffi_types::Envelope> envelopes,
                               std::span<const ffi_types::MembershipPair> memberships);
  CoreResult<crypto::Bytes> ratchet_tree();
  [[nodiscard]] crypto::SecretBytes save();
  CoreResult<std::vector<ffi_types::Envelope>> seal_envelopes(
      std::span<const ffi_types::Member> members_, const std::optional<std::vector<std::uint64_t>>& generations);
  void set_history_mode(std::string mode, bool authenticated);
  ffi_types::RoomSuite suite();

 private:
  friend class testing::LockFault;

  ObjectLock lock_{"ChatRoom"};
  room::Room room_;
};

}  // namespace corvane::session
