#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "account/store.h"
#include "async/async_mutex.h"
#include "async/task.h"
#include "chat/commit_body.h"
#include "chat/error.h"
#include "chat/member_key.h"
#include "chat/records_room.h"
#include "chat/room_hooks.h"
#include "crypto/bytes.h"
#include "crypto/secret_bytes.h"
#include "groupbase/certificate_authority.h"
#include "groupbase/clock.h"
#include "groupbase/suite.h"
#include "json/value.h"
#include "mls/types.h"
#include "room/commit_records.h"
#include "room/device.h"
#include "room/envelope.h"
#include "room/room.h"

namespace corvane::chat {

// A device that a commit adds or removes, as the chat client reports it: the room's own record.
// For an added device, `admitted` says whether this device's admission rule let it in.
using DeviceChange = room::DeviceChange;

// A commit of this device, ready to post: the body the service takes, and what the client keeps.
struct PreparedCommit {
  CommitBodyParts parts;  // commit, group info (and the epoch-0 one), welcome, key records, envelopes
  std::vector<DeviceChange> changes;
  std::uint64_t epoch = 0;  // the epoch the commit is posted for
  bool external = false;    // a join by group information

  // The posted body: {"commit","envelopes","groupInfo","groupInfo0"?,"keyRecords","welcome"?}.
  [[nodiscard]] json::Value body() const { return commit_body_json(parts); }
  // The posted "groupInfo" text (base64url).
  [[nodiscard]] std::string group_info_text() const;
};

[[nodiscard]] std::vector<WireEnvelope> wire_envelopes(const std::vector<room::Envelope>& envelopes);

// The chat client's engine for one room: the room's group state kept in the device store, the
// record of each sender device's key and user, the admission rule for devices that commits bring
// in, and the shape of this device's commits. One task at a time uses it (the caller holds the
// room's asynchronous lock across the whole call, waits for the hooks included); it starts nothing.
//
// Store keys, all written by save() and never deleted: "room:{room}:core" (the saved room),
// "room:{room}:signers" (device → signature key, base64url), "room:{room}:signer-users" (device →
// user) and "room:{room}:epoch:{n}" (the key of the current epoch n).
//
// The asynchronous operations are member coroutines that wait only for the hooks; whoever runs one
// keeps the engine alive until it has finished.
class RoomEngine {
 public:
  // The stored room, or an empty one (no group yet) when nothing is stored. Writes nothing.
  // `sender_key` is the service's external sender key that new groups list; `clock` is the room's
  // clock, kept for reload() too.
  [[nodiscard]] static Result<RoomEngine> load(std::string room_id, std::shared_ptr<account::Store> store,
                                               room::Device device, groupbase::CertificateAuthority authority,
                                               groupbase::Clock clock, std::shared_ptr<RoomHooks> hooks,
                                               crypto::Bytes sender_key);

  RoomEngine(RoomEngine&&) noexcept = default;
  RoomEngine& operator=(RoomEngine&&) noexcept = default;

  [[nodiscard]] const std::string& room_id() const noexcept { return room_id_; }
  [[nodiscard]] bool in_group() const noexcept { return room_.in_group(); }
  // The room's epoch number; none without a group.
  [[nodiscard]] Result<std::optional<std::uint64_t>> epoch() const;
  // The core room, for reads the engine does not wrap.
  [[nodiscard]] const room::Room& room() const noexcept { return room_; }

  // Loading and saving.
  [[nodiscard]] Result<void> save();
  // Back to the stored room, dropping every change since the last save; the room stays as it is
  // when the stored one does not load.
  [[nodiscard]] Result<void> reload();

  // The self-update clock; both save. A room with a group and no epoch start takes `now` as the
  // start. Due once the epoch is 604,800,000 ms old; deferring makes it due one day after `now`.
  [[nodiscard]] Result<bool> needs_update(std::int64_t now);
  [[nodiscard]] Result<void> defer_update(std::int64_t now);

  // The mode ("from-join" when none was set) and whether it came from an authenticated source.
  [[nodiscard]] std::pair<std::string, bool> history_mode() const;
  // Nothing once the mode is authenticated; otherwise sets it and saves.
  [[nodiscard]] Result<void> set_history_mode(std::string mode, bool authenticated);
  [[nodiscard]] std::vector<std::uint64_t> held_generations() const;
  [[nodiscard]] Result<std::string> group_info() const;
  [[nodiscard]] Result<std::string> ratchet_tree() const;
  [[nodiscard]] std::optional<crypto::SecretBytes> epoch_key(std::uint64_t epoch) const {
    return room_.epoch_key(room::RoomEpoch{epoch});
  }
  // The group's leaves in tree order: (device, user, leaf index); the device ids alone.
  struct DeviceLeaf {
    std::string device;
    std::string user;
    mls::LeafIndex leaf;
  };
  [[nodiscard]] std::vector<DeviceLeaf> devices() const;
  [[nodiscard]] std::vector<std::string> members() const;

  // Signers: what the room knows of each sender device.
  [[nodiscard]] std::optional<crypto::Bytes> signer_key(std::string_view device) const;
  [[nodiscard]] std::optional<std::string> signer_user(std::string_view device) const;
  [[nodiscard]] Result<void> learn_signer(std::string_view device, crypto::ByteView key,
                                          const std::optional<std::string>& user);

  // Records. encrypt gives (epoch, record as base64url); State "not in this room yet" without a
  // group. decrypt never fails: nothing when the sender's key is unknown, the record is not
  // base64url, no key of the epoch is held or the record does not open. Neither saves.
  [[nodiscard]] Result<std::pair<std::uint64_t, std::string>> encrypt(std::string_view msg_id,
                                                                      crypto::ByteView payload) const;
  [[nodiscard]] std::optional<crypto::SecretBytes> decrypt(std::uint64_t epoch, std::string_view sender,
                                                           std::string_view msg_id, std::string_view record,
                                                           const std::optional<std::string>& logged_at,
                                                           const std::optional<crypto::Bytes>& signature_key) const;

  // Group changes.
  // Keeps a proposal of the service for the next commit: false without a group (nothing saved);
  // otherwise the room's answer (false for another epoch), saved either way.
  [[nodiscard]] Result<bool> apply_proposal(std::string_view proposal);
  // Another member's commit: none without a group or for another epoch (nothing saved); otherwise
  // saved, with the devices that came and went and whether each added one is admitted.
  [[nodiscard]] async::Task<Result<std::optional<std::vector<DeviceChange>>>> apply_commit(
      std::string commit, std::vector<std::string> key_records, std::int64_t now);
  // Who committed key records: their device, the commit's bytes and, when known, their key.
  struct CommitterInfo {
    std::string device;
    crypto::Bytes commit;
    std::optional<crypto::Bytes> signature_key;
  };
  // Learns room and epoch keys from key records, checked against the committer when its key can be
  // had, and unbound ones too; then saves.
  [[nodiscard]] async::Task<Result<void>> absorb_key_records(std::vector<std::string> key_records,
                                                             std::optional<CommitterInfo> committer);
  // Opens this person's envelopes; saves when any room key was new. How many were new.
  [[nodiscard]] Result<std::uint32_t> open_envelopes(const std::vector<WireEnvelope>& envelopes,
                                                     std::span<const room::MembershipPair> memberships);
  // Whether `digest` names the envelope answer (with its key pairs) this engine last opened whole;
  // forgotten when the room is reloaded, whose keys may then lack what it opened.
  [[nodiscard]] bool opened_answer(crypto::ByteView digest) const;
  void note_opened_answer(crypto::Bytes digest) { opened_answer_ = std::move(digest); }
  // How many room keys envelopes brought since the last call, whoever opened them (a catch-up, or
  // a join before it numbers its key): a reading of the log before them could not use them.
  [[nodiscard]] std::uint64_t take_keys_gained() noexcept;
  [[nodiscard]] std::uint64_t keys_gained() const noexcept { return keys_gained_; }
  // Raises the room's highest seen generation to each of `generations` (those past the room's
  // range are left out), so that a room key made next is numbered above them all;
  // saves when it rose.
  [[nodiscard]] Result<void> note_generations(std::span<const std::uint64_t> generations);
  // The held room keys (all, or the listed generations) sealed to each member key. Does not save.
  [[nodiscard]] Result<std::vector<WireEnvelope>> envelopes(
      const MemberKeys& member_keys, const std::optional<std::vector<std::uint64_t>>& generations) const;
  // Creates the room's group on `suite` (a successor of `previous_epoch` when given) and its first
  // commit, adding `adds` (KeyPackage messages) less the devices not admitted; key packages of the
  // other suite are left out. Nothing is saved before adopt().
  [[nodiscard]] async::Task<Result<PreparedCommit>> start_group(std::optional<std::uint64_t> previous_epoch,
                                                                std::vector<crypto::Bytes> adds, MemberKeys member_keys,
                                                                std::int64_t now,
                                                                groupbase::Suite suite = groupbase::Suite::PostQuantum);
  // The devices a commit with `adds` (and the pending proposals) would bring in that are not
  // admitted; lifetimes are checked at `now`.
  [[nodiscard]] async::Task<Result<std::vector<std::string>>> keep_out(std::vector<crypto::Bytes> adds,
                                                                       std::int64_t now);
  // The admission rule: a bot when its user is a member (or the members cannot be told), another
  // device when it is linked to its user (or that cannot be told).
  [[nodiscard]] async::Task<bool> admit_device(std::string device, std::string kind, std::string user,
                                               std::string signature_key);
  // Whether the group holds a linked device of one of the room's other people (true when there
  // are none but assistants, or the members cannot be told; false when they cannot be fetched).
  [[nodiscard]] async::Task<bool> group_has_linked_device();
  [[nodiscard]] static PreparedCommit prepared(const room::CommitOutput& output, std::uint64_t epoch,
                                               std::optional<crypto::Bytes> group_info0, bool external);
  // The service took this device's commit: merged (an external one is merged already) and saved.
  [[nodiscard]] Result<void> adopt(const PreparedCommit& commit, std::int64_t now);
  // The service refused it: dropped (an external one by reloading). Nothing is saved.
  [[nodiscard]] Result<void> refuse(const PreparedCommit& commit);

  // The core room, for the operations (a commit, a join) that the client's commit and join code
  // drives itself.
  [[nodiscard]] room::Room& core() noexcept { return room_; }
  [[nodiscard]] const room::Device& device() const noexcept { return device_; }
  [[nodiscard]] const groupbase::CertificateAuthority& authority() const noexcept { return authority_; }
  [[nodiscard]] RoomHooks& hooks() const noexcept { return *hooks_; }

 private:
  RoomEngine(room::Room room, std::string room_id, room::Device device, groupbase::CertificateAuthority authority,
             groupbase::Clock clock, std::shared_ptr<account::Store> store, std::shared_ptr<RoomHooks> hooks,
             crypto::Bytes sender_key);

  [[nodiscard]] std::string key(std::string_view suffix) const;

  room::Room room_;
  std::string room_id_;
  room::Device device_;
  groupbase::CertificateAuthority authority_;
  groupbase::Clock clock_;
  std::shared_ptr<account::Store> store_;
  std::shared_ptr<RoomHooks> hooks_;
  crypto::Bytes sender_key_;
  std::uint64_t keys_gained_ = 0;
  std::optional<crypto::Bytes> opened_answer_;
};

// A room's engine behind the room's one asynchronous lock. The lock belongs to the room id, not
// to this engine: when the client drops its engines (after a certificate renewal) the next engine
// of the room shares it, so two operations never work on one room at once. An engine that was
// dropped is `retired`; whoever finds that after taking the lock gets the room's engine afresh
// (ChatClient::lock_room does).
struct LockedEngine {
  LockedEngine(std::shared_ptr<async::AsyncMutex> room_lock, RoomEngine room_engine)
      : lock(std::move(room_lock)), engine(std::move(room_engine)) {}

  [[nodiscard]] async::AsyncMutex& mutex() const noexcept { return *lock; }

  const std::shared_ptr<async::AsyncMutex> lock;
  RoomEngine engine;
  std::atomic<bool> retired{false};
  // The client's use count when the engine was last handed out: the least recent go first when
  // too many are loaded.
  std::atomic<std::uint64_t> last_used{0};
};

}  // namespace corvane::chat
