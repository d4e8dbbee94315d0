/*
 * Puts a room into an MLS group, either by founding one or by opening a Welcome. Both paths give
 * keys_ the epoch base first, build the group in a local, store it, remove the entry of the group
 * it replaces, and then move it into group_ and tell keys_. The static factories run these paths
 * on an empty room and hand it out only on success. Storage locks are taken step by step inside
 * the helpers, so no caller may hold one across them.
 */
#include <algorithm>
#include <mutex>
#include <shared_mutex>
#include <utility>
#include <vector>

#include "groupbase/keycheck.h"
#include "mls/keypackages/key_package_builder.h"
#include "mls/schedule/suite.h"
#include "room/credential.h"
#include "room/record.h"
#include "room/room.h"
#include "room/room_group.h"

namespace corvane::room {
namespace {

// The key packages' entries copied into a room's storage for one Welcome, so that the MLS layer
// finds the private keys there; they go back out whatever the outcome.
class LentKeyPackages {
 public:
  LentKeyPackages(groupbase::LockedStorage& room, groupbase::LockedStorage& key_packages)
      : room_(room), key_packages_(key_packages) {
    const std::shared_lock source(key_packages_.lock);
    const std::unique_lock target(room_.lock);
    for (const auto& [key, value] : key_packages_.storage.entries()) {
      // An entry the room already has stays as it is and is not noted in lent_, so give_back
      // leaves it alone. With A and B in the key packages and B in the room, only A is lent.
      if (room_.storage.contains(key)) continue;
      room_.storage.put(key, value.clone());
      lent_.push_back(key);
    }
  }
  LentKeyPackages(const LentKeyPackages&) = delete;
  LentKeyPackages& operator=(const LentKeyPackages&) = delete;
  // Covers the early returns of a failed join: the lent entries leave the room's storage and the
  // key packages keep theirs.
  ~LentKeyPackages() { give_back(false); }

  // Takes the lent entries out of the room's storage. After a join, an entry the join used up is
  // gone from the room's storage, and the key packages forget it too.
  void give_back(bool joined) {
    // After an explicit give_back the destructor finds this set and does nothing.
    if (returned_) return;
    returned_ = true;
    // The key packages first, as when they were lent: one order for both locks, so that a lend
    // and a give-back on two threads cannot wait on each other.
    const std::unique_lock source(key_packages_.lock);
    const std::unique_lock target(room_.lock);
    for (const auto& key : lent_) {
      // The removal has to come first in the condition, as it must run whatever the outcome. If A
      // and B were lent and the join used up A, removing A finds nothing, so the key packages drop
      // it too; B is found and stays with them.
      if (!room_.storage.remove(key) && joined) key_packages_.storage.remove(key);
    }
  }

 private:
  groupbase::LockedStorage& room_;
  groupbase::LockedStorage& key_packages_;
  std::vector<crypto::Bytes> lent_;
  bool returned_ = false;
};

}  // namespace

Result<void> Room::create_group(crypto::Bytes group_id, crypto::ByteView external_sender, groupbase::Suite suite,
                                RoomEpoch epoch_base) {
  return create_group_at(std::move(group_id), external_sender, suite, epoch_base, clock_seconds());
}

Result<void> Room::create_group(crypto::Bytes group_id, crypto::ByteView external_sender, groupbase::Suite suite,
                                RoomEpoch epoch_base, int64_t now) {
  return create_group_at(std::move(group_id), external_sender, suite, epoch_base, groupbase::unix_seconds(now));
}

Result<void> Room::create_group_at(crypto::Bytes group_id, crypto::ByteView external_sender, groupbase::Suite suite,
                                   RoomEpoch epoch_base, uint64_t now_seconds) {
  // The base must be set before enter_group, which drops epoch keys that do not fit the suite from
  // the base on. With base 10, a key of the other suite's length goes for epoch 12 but stays for
  // epoch 9.
  keys_.prepare_group(suite, epoch_base);

  auto credential = credential_with_key(device_);
  if (!credential) return std::unexpected(std::move(credential.error()));
  const auto provider = mls::SuiteProvider::of(suite.cipher_suite());
  if (!provider) return std::unexpected(Error(provider.error()));
  auto extension = external_senders_extension(external_sender);
  if (!extension) return std::unexpected(std::move(extension.error()));
  std::vector<mls::Extension> extensions;
  extensions.push_back(std::move(*extension));
  const mls::MemberIdentity identity{std::move(credential->credential), mls::default_capabilities(), {}};
  auto group = mls::Group::create(*provider, std::move(group_id), identity, mls::key_package_lifetime(now_seconds),
                                  device_.seed.view(), std::move(extensions));
  if (!group) return std::unexpected(Error(group.error()));
  if (auto stored = store_group(*group); !stored) return stored;
  // Runs after the new group is stored and before group_ is overwritten, since the old id is read
  // from group_.
  forget_replaced_group(group->group_id());
  group_ = std::move(*group);
  keys_.enter_group(suite);

  // A new MLS group starts at epoch 0, so its key belongs to the room epoch epoch_base itself.
  auto key = export_epoch_key(*group_, room_, suite);
  if (!key) return std::unexpected(std::move(key.error()));
  // A successor group may start at an epoch whose key is already known: keep that one.
  keys_.begin_group_epoch(epoch_base, key->view());
  return {};
}

Result<void> Room::join_welcome(crypto::ByteView welcome, KeyPackages& key_packages, RoomEpoch epoch_base, int64_t now,
                                std::optional<crypto::ByteView> ratchet_tree) {
  keys_.prepare_group(epoch_base);
  // Must live until the Welcome has been opened, because the private keys are looked up in the
  // room's storage.
  LentKeyPackages lent(*storage_, key_packages.storage());

  auto message = mls::decode_mls_message(welcome);
  if (!message) return std::unexpected(Error(message.error()));
  const auto* body = std::get_if<mls::Welcome>(&message->body);
  if (body == nullptr) return std::unexpected(Error::text(kNotWelcomeText));
  auto tree = read_ratchet_tree(ratchet_tree);
  if (!tree) return std::unexpected(std::move(tree.error()));

  mls::WelcomeJoin join;
  join.ratchet_tree = std::move(*tree);
  // The lambda ends the lock with the join. store_group and give_back lock the same storage later,
  // and one thread must not lock it twice.
  auto group = [&] {
    const std::unique_lock lock(storage_->lock);
    return mls::Group::join_welcome(storage_->storage, *body, join);
  }();
  if (!group) return std::unexpected(Error(group.error()));
  if (auto valid = validate_members(*group, ca_); !valid) return valid;
  const auto suite = groupbase::Suite::of(group->cipher_suite());
  if (!suite) return std::unexpected(std::move(suite.error()));
  if (!groupbase::tree_ok(group->ratchet_tree(), *suite)) {
    return std::unexpected(Error::composed(std::string(kTreeKeyLengthText)));
  }
  auto key = export_epoch_key(*group, room_, *suite);
  if (!key) return std::unexpected(std::move(key.error()));
  // Adds the base to the group's epoch: base 100 and group epoch 3 give 103. A sum that overflows
  // is refused here, before anything is stored by store_group.
  const auto epoch = keys_.room_epoch(group->epoch());
  if (!epoch) return std::unexpected(std::move(epoch.error()));
  if (auto stored = store_group(*group); !stored) return stored;
  // Only now do the key packages forget what the join used up; an error in any check above leaves
  // them their entries.
  lent.give_back(true);

  forget_replaced_group(group->group_id());
  group_ = std::move(*group);
  keys_.enter_group(*suite);
  // Replaces any key already held for this epoch, unlike group creation, which keeps it. It
  // follows enter_group so that the suite is settled, and now becomes the time update_due counts
  // from.
  keys_.enter_epoch(*epoch, std::move(*key), now);
  return {};
}

Result<Room> Room::create(std::string room, const Device& device, const groupbase::CertificateAuthority& ca,
                          groupbase::Clock clock, crypto::Bytes group_id, crypto::ByteView external_sender,
                          groupbase::Suite suite, RoomEpoch epoch_base, std::string history_mode) {
  Room created = empty(std::move(room), device, ca, std::move(clock));
  created.set_history_mode(std::move(history_mode), true);
  if (auto made = created.create_group(std::move(group_id), external_sender, suite, epoch_base); !made) {
    return std::unexpected(std::move(made.error()));
  }
  return created;
}

Result<Room> Room::join(std::string room, const Device& device, const groupbase::CertificateAuthority& ca,
                        groupbase::Clock clock, crypto::ByteView welcome, KeyPackages& key_packages,
                        RoomEpoch epoch_base, int64_t now, std::optional<crypto::ByteView> ratchet_tree) {
  Room joined = empty(std::move(room), device, ca, std::move(clock));
  if (auto done = joined.join_welcome(welcome, key_packages, epoch_base, now, ratchet_tree); !done) {
    return std::unexpected(std::move(done.error()));
  }
  return joined;
}

void Room::forget_replaced_group(crypto::ByteView replacement_id) {
  if (!group_) return;
  const crypto::Bytes& old_id = group_->group_id();
  // A group of the same id was just written over; its entry is the replacement's now.
  if (std::equal(old_id.begin(), old_id.end(), replacement_id.begin(), replacement_id.end())) return;
  const std::unique_lock lock(storage_->lock);
  storage_->storage.remove(mls::Group::storage_key(old_id));
}

// Takes the storage lock itself, so the caller must not hold it.
Result<void> Room::store_group(const mls::Group& group) {
  const std::unique_lock lock(storage_->lock);
  if (auto saved = group.save(storage_->storage); !saved) return std::unexpected(Error(saved.error()));
  return {};
}

}  // namespace corvane::room
