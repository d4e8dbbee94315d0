#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "crypto/bytes.h"
#include "crypto/secret_bytes.h"
#include "groupbase/suite.h"
#include "room/envelope.h"
#include "room/error.h"
#include "room/key_material.h"
#include "room/keys.h"
#include "room/opened_envelopes.h"

namespace corvane::room {

// The keys a room has learned and its settings, the only writer of them. What it keeps true:
// - a held room key is never replaced, and an epoch key learned from others never replaces a held
//   one; only the group's own key of the epoch the room enters does (enter_epoch);
// - generation and seen_generation are never lowered; held generations lie in 0..kMaxGeneration,
//   and generation is at least the highest of them (present whenever one is held);
// - every held key has a length the room can use: an epoch key of the group the room holds has its
//   suite's length; room keys, and epoch keys before the room holds a group or of earlier groups,
//   either suite's. Keys of another length are never held, so that the right key can still arrive;
// - a room key is confirmed only when this device made it in a commit the service took, or when a
//   checked commit's key material ties it to an epoch key this device derived from the group
//   itself; a generation's confirmed key comes first among its keys, and a generation holds at most
//   kMaxKeysPerGeneration keys unless an earlier build saved more.
class RoomKeys {
 public:
  // A room that has learned nothing and holds no group.
  RoomKeys() = default;
  // Saved keys as loaded, for a room that holds a group (`in_group`) or not. Refuses with "room
  // state" numbers no room writes: a held generation or a generation past kMaxGeneration, or a
  // generation below the highest held one (or none while keys are held). Keys of a length the room
  // cannot use are dropped: an earlier build may have saved them.
  static Result<RoomKeys> from_saved(Keys saved, bool in_group);

  RoomKeys(RoomKeys&&) noexcept = default;
  RoomKeys& operator=(RoomKeys&&) noexcept = default;
  RoomKeys(const RoomKeys&) = delete;
  RoomKeys& operator=(const RoomKeys&) = delete;
  ~RoomKeys() = default;

  // Everything held, as save() writes it.
  [[nodiscard]] const Keys& state() const noexcept { return keys_; }
  [[nodiscard]] groupbase::Suite suite() const noexcept { return keys_.suite; }
  [[nodiscard]] RoomEpoch epoch_base() const noexcept { return keys_.epoch_base; }
  // epoch_base plus an epoch of the current group; "room epoch number out of range" past 2^64 - 1.
  [[nodiscard]] Result<RoomEpoch> room_epoch(mls::Epoch group_epoch) const;

  // The history mode as last set, "from-join" when it never was.
  [[nodiscard]] std::string history_mode() const;
  [[nodiscard]] bool history_authenticated() const noexcept { return keys_.history_authenticated; }
  // Changes nothing once the mode was set from an authenticated source.
  void set_history_mode(std::string mode, bool authenticated);

  // The held key of a room epoch number; null when none is held. Owned by this object.
  [[nodiscard]] const crypto::SecretBytes* epoch_key(RoomEpoch epoch) const;
  // Every held key of a room epoch number, the first one first: two at most, of different lengths,
  // while the epoch's suite is not known. Owned by this object.
  [[nodiscard]] std::vector<const crypto::SecretBytes*> epoch_keys(RoomEpoch epoch) const;
  // The generations that hold room keys, ascending.
  [[nodiscard]] std::vector<Generation> held_generations() const;
  // The room key of the current generation when it is confirmed; null otherwise (none held, or
  // only keys to read with, which a commit must not carry on: anyone could have sealed them).
  [[nodiscard]] const crypto::SecretBytes* confirmed_current_room_key() const;
  // max(generation, seen_generation) + 1, so 0 for a room that was never told of one. Only others
  // name generations that high, so when that passes kMaxGeneration the number goes on above the
  // highest generation held in the lower half of the range (or from 0), past any generation held:
  // a new room key can always be numbered. "room key generation out of range" only when even that
  // passes kMaxGeneration.
  [[nodiscard]] Result<Generation> next_generation() const;

  // Raises seen_generation to `generation`; never lowers it. Any generation past kMaxGeneration
  // counts as the first one past it.
  void note_generation(Generation generation) noexcept;
  // Adds `key` to the keys of `generation` as a key to read with, and raises `generation` to it;
  // false, changing nothing, when that generation already holds the same bytes or
  // kMaxKeysPerGeneration keys, when the room holds kMaxReadingRoomKeys room keys, for a generation
  // past kMaxGeneration or for a key of neither suite's length.
  bool hold_room_key(Generation generation, crypto::ByteView key);
  // Holds `key` as the confirmed key of `generation`, first among its keys (a held copy moves
  // there; a key to read with past the bound gives way), and raises `generation` to it. A
  // generation that has a confirmed key already keeps it, and takes this one as a key to read
  // with. Whether the key was new; false for a generation past kMaxGeneration or a key of neither
  // suite's length.
  bool hold_confirmed_room_key(Generation generation, crypto::ByteView key);
  // Holds `key` for `epoch` unless a key of that epoch is held or its length does not fit; whether
  // it was held.
  bool hold_epoch_key(RoomEpoch epoch, crypto::ByteView key);

  // Settings of the group a room is about to make or join; they stay set if that fails.
  void prepare_group(groupbase::Suite suite, RoomEpoch epoch_base) noexcept;
  void prepare_group(RoomEpoch epoch_base) noexcept { keys_.epoch_base = epoch_base; }
  // The room dropped its group: its keys stay, with the epoch base of the group it will join.
  void leave_group(RoomEpoch epoch_base) noexcept;
  // The room holds a group of `suite` from epoch_base on: held epoch keys of that group that do not
  // have its suite's length are dropped.
  void enter_group(groupbase::Suite suite) noexcept;
  // The group moved to room epoch `epoch` at `now` (Unix ms): its own key of that epoch is the one
  // held from now on, whatever was held for it before, and it can confirm room keys.
  void enter_epoch(RoomEpoch epoch, crypto::SecretBytes key, int64_t now);
  // The room made a group whose first epoch's key is `key`: held unless a key of that epoch is held
  // already (a successor group may start at an epoch whose key is known), and able to confirm room
  // keys only when the held key is this one.
  void begin_group_epoch(RoomEpoch epoch, crypto::ByteView key);
  // The current epoch began at `now` (Unix ms).
  void epoch_began(int64_t now) noexcept { keys_.epoch_at = now; }

  // Whether the current epoch began seven days or more before `now`. Without a start time it takes
  // `now` as the start and answers false.
  bool update_due(int64_t now) noexcept;
  // Dates the epoch back six days, so that update_due turns true one day after `now`.
  void defer_update(int64_t now) noexcept;

  // Takes what it can from a commit's key records in `room`, in the order of the room log. Every
  // record that decodes raises seen_generation, checked or not. With a committer only v2 records
  // signed by that device over that commit count; without one only v1 records. Archive records are
  // used first (they need the held epoch key), then epoch records (they need a held room key).
  // What does not decode, verify or open is skipped. A committer's records confirm room keys where
  // they meet an epoch key this device derived from the group (enter_epoch): the room key an
  // archive record carries under it, and the held room key under which an epoch record carries
  // exactly it. Everything else they teach is a key to read with.
  void absorb_key_material(std::string_view room, std::span<const crypto::Bytes> key_records,
                           const std::optional<Committer>& committer);
  // Holds the room keys (by generation) and the epoch keys (by room epoch number) not held yet;
  // how many keys were new.
  uint32_t import_keys(std::span<const NumberedKey> archives, std::span<const NumberedKey> epochs);
  // For each held generation, ascending (only those in `generations` when given), the first room
  // key held for it sealed to every member, in ascending user order (of two entries for one user
  // the later wins). The first sealing failure fails the call.
  [[nodiscard]] Result<std::vector<Envelope>> seal_envelopes(
      std::string_view room, std::span<const Member> members,
      const std::optional<std::vector<Generation>>& generations) const;
  // Opens the envelopes of `room` addressed to `user` with the pair of their version and holds the
  // room keys, to read with; others, and those that do not open, are skipped. An envelope tried
  // before, or of a generation that takes no more keys, costs no opening. How many were new.
  uint32_t open_envelopes(std::string_view room, std::string_view user, std::span<const Envelope> envelopes,
                          std::span<const MembershipPair> memberships);

 private:
  explicit RoomKeys(Keys keys, bool in_group) : keys_(std::move(keys)), in_group_(in_group) {}

  [[nodiscard]] bool epoch_key_fits(RoomEpoch epoch, size_t length) const noexcept;
  void drop_unfit_keys() noexcept;
  // Whether a new key to read with may join `generation`'s keys.
  [[nodiscard]] bool takes_reading_key(Generation generation) const;
  // Moves the key at `index` of a generation without a confirmed key to the front, as confirmed.
  void confirm(Generation generation, size_t index);
  void raise_generation(Generation generation) noexcept;
  // The epoch's key when it is the one this device derived from the group; null otherwise.
  [[nodiscard]] const crypto::SecretBytes* derived_epoch_key(RoomEpoch epoch) const;
  // Confirms the held room key of `material`'s generation under which the epoch record opens to
  // `derived`, the group's own key of its epoch.
  void confirm_by_epoch_record(std::string_view room, const KeyMaterial& material, crypto::ByteView derived);

  Keys keys_;
  // Whether the room holds a group, whose suite and epoch base are keys_'s.
  bool in_group_ = false;
  // How many room keys `archives` holds in all.
  size_t room_keys_ = 0;
  // The epochs whose held key is the group's own, as this device derived it since the room was
  // loaded; not saved, so a reloaded room confirms nothing by its earlier epochs.
  std::set<RoomEpoch> derived_epochs_;
  OpenedEnvelopes opened_envelopes_;
};

}  // namespace corvane::room
