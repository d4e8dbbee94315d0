#pragma once

// An in-memory stand-in for the chat service, for the room scenario tests: it keeps the room's
// log, accepts the first commit of each epoch and refuses the others, and delivers what an
// accepted commit carries (the commit and its key records, envelopes, the Welcome) to every
// device it knows. It owns the devices' rooms, their key packages and their people's membership
// keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "crypto/ed25519.h"
#include "crypto/hpke.h"
#include "mls/protection/content_auth.h"
#include "mls/protection/public_message_protection.h"
#include "mls/schedule/suite.h"
#include "room/envelope.h"
#include "room/key_packages.h"
#include "room/room.h"
#include "room/room_group.h"
#include "room/tests/room_fixture.h"

namespace corvane::room::testing {

class Sequencer {
 public:
  // One accepted commit as the room log keeps it.
  struct Logged {
    uint64_t epoch = 0;  // the room epoch the commit was made in
    crypto::Bytes commit;
    std::vector<crypto::Bytes> key_records;
    std::vector<Envelope> envelopes;
  };

  Sequencer(std::string room, groupbase::Suite suite, int64_t now) : room_(std::move(room)), suite_(suite), now_(now) {}
  // The rooms' clocks read this sequencer: it stays where it was made.
  Sequencer(const Sequencer&) = delete;
  Sequencer& operator=(const Sequencer&) = delete;

  [[nodiscard]] const std::string& room_id() const noexcept { return room_; }
  [[nodiscard]] groupbase::Suite suite() const noexcept { return suite_; }
  [[nodiscard]] int64_t now() const noexcept { return now_; }
  // The clock of the devices' rooms: the sequencer's time as it advances.
  [[nodiscard]] groupbase::Clock clock() const {
    return [this] { return now_; };
  }
  // Moves the service's clock on.
  void advance(int64_t millis) noexcept { now_ += millis; }

  // A person: their membership key pair of version 1 (membership keys follow the suite's kind).
  void add_person(const std::string& user) {
    if (people_.contains(user)) return;
    auto pair = crypto::hpke_new_key_pair(suite_.post_quantum()).value();
    people_.emplace(user, MembershipPair{1, std::move(pair.private_key), std::move(pair.public_key)});
  }
  // A person's membership key pair, as their devices open envelopes with it.
  [[nodiscard]] MembershipPair membership(const std::string& user) const {
    const MembershipPair& pair = people_.at(user);
    return {pair.version, pair.private_key.clone(), pair.public_key};
  }
  // Every person's current membership key, as commits take them.
  [[nodiscard]] std::vector<Member> members() const {
    std::vector<Member> members;
    for (const auto& [user, pair] : people_) members.push_back(Member{user, pair.version, pair.public_key});
    return members;
  }

  // A device of `user` the service knows, with no room yet. Its seed is 32 bytes of `seed_byte`.
  Device& add_device(const std::string& user, const std::string& device, uint8_t seed_byte) {
    add_person(user);
    auto [entry, added] = devices_.try_emplace(device, make_device(user, device, seed_byte));
    EXPECT_TRUE(added) << device;
    return entry->second.device;
  }

  // The device creates the room, with `history_mode`, and is its first member.
  void create(const std::string& device, const std::string& history_mode) {
    Entry& entry = devices_.at(device);
    auto room = Room::create(room_, entry.device, authority(), clock(), crypto::Bytes(32, 0x47), service_key(), suite_,
                             RoomEpoch{0}, history_mode);
    ASSERT_TRUE(room) << room.error().message();
    entry.room.emplace(std::move(*room));
    epoch_ = 0;
  }

  // A fresh key package of the device, kept for its join.
  crypto::Bytes key_package(const std::string& device) {
    Entry& entry = devices_.at(device);
    return entry.key_packages.generate(entry.device, suite_, static_cast<uint64_t>(now_ / 1000)).value();
  }

  [[nodiscard]] bool has_room(const std::string& device) const { return devices_.at(device).room.has_value(); }
  Room& room(const std::string& device) { return *devices_.at(device).room; }
  Device& device(const std::string& device) { return devices_.at(device).device; }
  KeyPackages& key_packages(const std::string& device) { return devices_.at(device).key_packages; }
  [[nodiscard]] const std::vector<Logged>& log() const noexcept { return log_; }
  [[nodiscard]] std::optional<uint64_t> epoch() const noexcept { return epoch_; }
  [[nodiscard]] std::optional<RoomEpoch> room_epoch() const noexcept {
    return epoch_ ? std::optional<RoomEpoch>(RoomEpoch{*epoch_}) : std::nullopt;
  }

  // The device commits `request` (its `now` is the service's) and posts the output.
  Result<CommitOutput> commit(const std::string& device, CommitRequest request = {}) {
    request.now = now_;
    return room(device).commit(request, members());
  }

  // Posts the output of a commit that `committer` made in `made_in` (the room epoch number it was
  // built on). The first commit of the current epoch is accepted and delivered; any other is
  // refused. Either way the committer hears the verdict.
  bool post(const std::string& committer, uint64_t made_in, const CommitOutput& output) {
    Room& own = room(committer);
    if (!epoch_ || made_in != *epoch_) {
      EXPECT_TRUE(own.commit_refused());
      return false;
    }
    EXPECT_TRUE(own.commit_accepted(now_));
    accept(committer, made_in, output);
    return true;
  }

  // Commits and posts at once; the output of an accepted commit.
  std::optional<CommitOutput> commit_and_post(const std::string& device, CommitRequest request = {}) {
    const uint64_t made_in = room(device).epoch().value()->value;
    auto output = commit(device, std::move(request));
    EXPECT_TRUE(output) << output.error().message();
    if (!output || !post(device, made_in, *output)) return std::nullopt;
    return std::move(*output);
  }

  // The device posts the output of its external join (its room is already in the new epoch).
  bool post_external(const std::string& device, const CommitOutput& output) {
    const uint64_t made_in = room(device).epoch().value()->value - 1;
    if (!epoch_ || made_in != *epoch_) return false;
    accept(device, made_in, output);
    return true;
  }

  // The service proposes adding `key_package` (an MLSMessage) in the current epoch, as the group's
  // external sender, and hands the proposal to every member device.
  void propose_add(const crypto::Bytes& key_package) {
    propose(mls::Proposal{mls::Add{std::get<mls::KeyPackage>(mls::decode_mls_message(key_package).value().body)}});
  }
  // The same for removing the device at `leaf`.
  void propose_remove(mls::LeafIndex leaf) { propose(mls::Proposal{mls::Remove{leaf}}); }

  // The service proposes `proposal` in the current epoch and hands it to every member device.
  void propose(mls::Proposal proposal) {
    mls::GroupContext context;
    for (auto& [id, entry] : devices_) {
      if (!entry.room || !entry.room->in_group() || entry.room->epoch().value() != room_epoch()) continue;
      const auto info = mls::decode_mls_message(entry.room->group_info().value()).value();
      context = std::get<mls::GroupInfo>(info.body).group_context;
      break;
    }
    const auto provider = mls::SuiteProvider::of(suite_.cipher_suite()).value();
    mls::FramedContent framed{context.group_id,
                              context.epoch,
                              mls::Sender{mls::ExternalSenderIndex{0}},
                              {},
                              mls::ContentBody{std::move(proposal)}};
    auto content =
        mls::sign_content(provider, mls::WireFormat::PublicMessage, std::move(framed), kServiceSeed, &context);
    ASSERT_TRUE(content) << content.error().message();
    auto message = mls::protect_public_message(provider, std::move(*content), &context, {});
    ASSERT_TRUE(message) << message.error().message();
    const crypto::Bytes proposed = encode_message(mls::MlsMessage{std::move(*message)}).value();
    for (auto& [id, entry] : devices_) {
      if (!entry.room || !entry.room->in_group() || entry.room->epoch().value() != room_epoch()) continue;
      auto kept = entry.room->apply_proposal(proposed);
      EXPECT_TRUE(kept && *kept) << id;
    }
  }

  // Removes the device's room (it left, or was removed and drops its state).
  void forget_room(const std::string& device) { devices_.at(device).room.reset(); }

 private:
  struct Entry {
    explicit Entry(Device made) : device(std::move(made)) {}
    Device device;
    KeyPackages key_packages = KeyPackages::create();
    std::optional<Room> room;
  };

  static bool removes(const CommitOutput& output, const std::string& device) {
    return std::any_of(output.changes.begin(), output.changes.end(),
                       [&device](const DeviceChange& change) { return !change.added && change.device == device; });
  }

  void accept(const std::string& committer, uint64_t made_in, const CommitOutput& output) {
    log_.push_back(Logged{made_in, output.commit, output.key_records, output.envelopes});
    epoch_ = made_in + 1;
    const auto admit_all = [](const groupbase::DeviceCertificate&) { return true; };
    for (auto& [id, entry] : devices_) {
      if (id == committer || !entry.room || !entry.room->in_group()) continue;
      if (entry.room->epoch().value() != std::optional<RoomEpoch>(RoomEpoch{made_in})) continue;
      auto applied = entry.room->apply_commit(output.commit, output.key_records, now_, admit_all);
      // A device the commit removes cannot follow it; it keeps its room at the old epoch.
      if (removes(output, id)) continue;
      EXPECT_TRUE(applied) << id << ": " << applied.error().message();
    }
    const auto tree = room(committer).ratchet_tree();
    EXPECT_TRUE(tree);
    for (auto& [id, entry] : devices_) {
      if (output.welcome && (!entry.room || !entry.room->in_group())) {
        Room joining = Room::empty(room_, entry.device, authority(), clock());
        if (joining.join_welcome(*output.welcome, entry.key_packages, RoomEpoch{0}, now_, crypto::ByteView(*tree))) {
          entry.room.emplace(std::move(joining));
        }
      }
      // Only the members of the new epoch hear of its envelopes.
      if (!entry.room || entry.room->epoch().value() != std::optional<RoomEpoch>(RoomEpoch{made_in + 1})) continue;
      const MembershipPair& pair = people_.at(entry.device.user);
      const MembershipPair copy{pair.version, pair.private_key.clone(), pair.public_key};
      entry.room->open_envelopes(output.envelopes, std::span<const MembershipPair>(&copy, 1));
    }
  }

  std::string room_;
  groupbase::Suite suite_;
  int64_t now_;
  std::optional<uint64_t> epoch_;
  std::map<std::string, MembershipPair> people_;
  std::map<std::string, Entry> devices_;
  std::vector<Logged> log_;
};

}  // namespace corvane::room::testing
