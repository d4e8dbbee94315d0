// A room's history across five epochs with adds and removes, on rooms whose history is "full":
// every member reads each record it is entitled to, learning the keys from its own epochs, the
// key material of the log and the room-key envelopes; a removed member reads nothing later.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "crypto/ed25519.h"
#include "keys/membership_key.h"
#include "mls/codec/codec.h"
#include "room/key_packages.h"
#include "room/room.h"
#include "room/tests/room_fixture.h"

namespace corvane::room {
namespace {

using testing::authority;
using testing::make_device;
using testing::test_clock;

constexpr std::string_view kHistoryRoomId = "room-history";
constexpr int64_t kHistoryNow = 1'750'000'000'000;
constexpr uint64_t kHistoryNowSeconds = 1'750'000'000;
const crypto::Bytes kServiceSeed(32, 0x5e);

// One person with one device, its membership key and its room once it is in.
struct Person {
  Device device;
  keys::MembershipSecret membership;
  KeyPackages key_packages = KeyPackages::create();
  std::optional<Room> room;
};

// A record in the room log, or a commit with its key records.
struct LoggedRecord {
  uint64_t epoch = 0;
  std::string sender;
  std::string msg_id;
  crypto::Bytes record;
  crypto::Bytes sender_key;
};
struct LoggedCommit {
  crypto::Bytes commit;
  std::vector<crypto::Bytes> key_records;
  std::string device;
  crypto::Bytes signature_key;
};

class RoomHistory : public ::testing::TestWithParam<groupbase::Suite::Value> {
 protected:
  [[nodiscard]] groupbase::Suite suite() const { return GetParam(); }

  Person& add_person(const std::string& name, uint8_t seed_byte) {
    Person person{make_device(name, name + "-device", seed_byte), *keys::new_membership_key(1, suite().post_quantum()),
                  KeyPackages::create(), std::nullopt};
    return people_.emplace(name, std::move(person)).first->second;
  }

  crypto::Bytes signature_key(const Person& person) const {
    return *crypto::ed25519_public_key(person.device.seed.view());
  }

  // Every member in the room writes one record in the current epoch.
  void everyone_writes() {
    for (const std::string& name : in_room_) {
      Person& person = people_.at(name);
      const std::string msg_id = "msg-" + std::to_string(log_.size());
      auto sent = person.room->encrypt(msg_id, crypto::as_bytes(std::string_view("a record of the room")));
      ASSERT_TRUE(sent) << sent.error().message();
      log_.push_back({sent->epoch.value, person.device.device, msg_id, std::move(sent->record), signature_key(person)});
    }
  }

  // `committer` commits; the others apply it; the committer's verdict is accepted. New people join
  // from the Welcome.
  void commit(const std::string& committer, CommitRequest request, const std::vector<std::string>& joining,
              const std::vector<std::string>& leaving) {
    request.now = kHistoryNow;
    Person& author = people_.at(committer);
    auto output = author.room->commit(request, members_with(joining));
    ASSERT_TRUE(output) << output.error().message();
    for (const std::string& name : in_room_) {
      if (name == committer) continue;
      Person& member = people_.at(name);
      auto applied = member.room->apply_commit(output->commit, output->key_records, kHistoryNow,
                                               [](const groupbase::DeviceCertificate&) { return true; });
      if (std::find(leaving.begin(), leaving.end(), name) != leaving.end()) {
        EXPECT_FALSE(applied && *applied) << name << " followed its own removal";
        continue;
      }
      ASSERT_TRUE(applied) << name << ": " << applied.error().message();
      ASSERT_TRUE(*applied) << name;
      member.room->open_envelopes(output->envelopes, pairs_of(member));
    }
    ASSERT_TRUE(author.room->commit_accepted(kHistoryNow));
    commits_.push_back({output->commit, output->key_records, author.device.device, signature_key(author)});
    for (const std::string& name : leaving) in_room_.erase(name);

    auto tree = author.room->ratchet_tree();
    ASSERT_TRUE(tree);
    for (const std::string& name : joining) {
      Person& person = people_.at(name);
      ASSERT_TRUE(output->welcome);
      auto joined = Room::join(std::string(kHistoryRoomId), person.device, authority(), test_clock(), *output->welcome,
                               person.key_packages, RoomEpoch{0}, kHistoryNow, crypto::ByteView(*tree));
      ASSERT_TRUE(joined) << name << ": " << joined.error().message();
      person.room.emplace(std::move(*joined));
      person.room->set_history_mode("full", true);
      person.room->open_envelopes(output->envelopes, pairs_of(person));
      in_room_.insert(name);
    }
  }

  std::vector<Member> members_with(const std::vector<std::string>& joining) const {
    std::vector<Member> list;
    for (const auto& [name, person] : people_) {
      const bool joins = std::find(joining.begin(), joining.end(), name) != joining.end();
      if (in_room_.contains(name) || joins) {
        list.push_back({person.device.user, person.membership.version, person.membership.public_key});
      }
    }
    return list;
  }

  static std::vector<MembershipPair> pairs_of(const Person& person) {
    std::vector<MembershipPair> pairs;
    pairs.push_back({person.membership.version, person.membership.private_key.clone(), person.membership.public_key});
    return pairs;
  }

  crypto::Bytes key_package(const std::string& name) {
    Person& person = people_.at(name);
    return person.key_packages.generate(person.device, suite(), kHistoryNowSeconds).value();
  }

  // Catching up with the log: the key material of every logged commit, with its committer.
  void catch_up(Person& person) {
    for (const LoggedCommit& commit : commits_) {
      person.room->absorb_key_material(commit.key_records,
                                       Committer{commit.commit, commit.device, commit.signature_key});
    }
  }

  // The epochs of the logged records that `person` reads.
  std::set<uint64_t> readable(const Person& person) const {
    std::set<uint64_t> epochs;
    for (const LoggedRecord& record : log_) {
      auto opened = person.room->decrypt(RoomEpoch{record.epoch}, record.sender, record.msg_id, record.record,
                                         record.sender_key, false);
      EXPECT_TRUE(opened) << person.device.device << " at epoch " << record.epoch << ": " << opened.error().message();
      if (opened && *opened) epochs.insert(record.epoch);
    }
    return epochs;
  }

  std::map<std::string, Person> people_;
  std::set<std::string> in_room_;
  std::vector<LoggedRecord> log_;
  std::vector<LoggedCommit> commits_;
};

TEST_P(RoomHistory, MembersReadWhatTheyAreEntitledTo) {
  Person& alice = add_person("alice", 0x11);
  add_person("bob", 0x22);
  add_person("carol", 0x33);
  add_person("dave", 0x44);
  auto created =
      Room::create(std::string(kHistoryRoomId), alice.device, authority(), test_clock(), crypto::Bytes{0x0a, 0x0b},
                   *crypto::ed25519_public_key(kServiceSeed), suite(), RoomEpoch{0}, "full");
  ASSERT_TRUE(created) << created.error().message();
  alice.room.emplace(std::move(*created));
  in_room_.insert("alice");
  everyone_writes();  // epoch 0

  CommitRequest add_bob;
  add_bob.adds = {key_package("bob")};
  commit("alice", add_bob, {"bob"}, {});  // epoch 1: the first room key, generation 0
  everyone_writes();

  CommitRequest add_carol;
  add_carol.adds = {key_package("carol")};
  // epoch 2: bob holds generation 0 only from an envelope, which he does not carry on: a new
  // generation 1, and carol, a new user, gets generation 0 as well
  commit("bob", add_carol, {"carol"}, {});
  everyone_writes();

  CommitRequest remove_bob;
  mls::LeafIndex bob_leaf;
  for (const Leaf& leaf : alice.room->leaves()) {
    if (leaf.device == "bob-device") bob_leaf = leaf.leaf;
  }
  remove_bob.remove_leaves = {bob_leaf};
  commit("alice", remove_bob, {}, {"bob"});  // epoch 3: generation 2
  everyone_writes();

  CommitRequest add_dave;
  add_dave.adds = {key_package("dave")};
  commit("carol", add_dave, {"dave"}, {});  // epoch 4: dave gets generations 0 to 2
  everyone_writes();

  CommitRequest rotate;
  rotate.rotate = true;
  commit("alice", rotate, {}, {});  // epoch 5: generation 3
  everyone_writes();

  // Before the log's key material, a joiner reads only from its own join on.
  EXPECT_EQ(readable(people_.at("carol")), (std::set<uint64_t>{2, 3, 4, 5}));
  EXPECT_EQ(readable(people_.at("dave")), (std::set<uint64_t>{4, 5}));
  for (auto& [name, person] : people_) {
    if (in_room_.contains(name)) catch_up(person);
  }
  // The generations came by envelopes: the first to everyone, the older ones to new users.
  EXPECT_EQ(people_.at("dave").room->held_generations(),
            (std::vector<Generation>{Generation{0}, Generation{1}, Generation{2}, Generation{3}}));
  EXPECT_EQ(people_.at("bob").room->held_generations(), (std::vector<Generation>{Generation{0}, Generation{1}}));
  EXPECT_EQ(readable(alice), (std::set<uint64_t>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(readable(people_.at("bob")), (std::set<uint64_t>{1, 2}));
  EXPECT_EQ(readable(people_.at("carol")), (std::set<uint64_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(readable(people_.at("dave")), (std::set<uint64_t>{1, 2, 3, 4, 5}));
  // What the removed member holds opens nothing of the epochs after its removal.
  for (uint64_t epoch = 3; epoch <= 5; ++epoch) EXPECT_FALSE(people_.at("bob").room->epoch_key(RoomEpoch{epoch}));
}

INSTANTIATE_TEST_SUITE_P(Suites, RoomHistory,
                         ::testing::Values(groupbase::Suite::Classic, groupbase::Suite::PostQuantum),
                         [](const ::testing::TestParamInfo<groupbase::Suite::Value>& suite_info) {
                           return std::string(groupbase::Suite(suite_info.param).name());
                         });

}  // namespace
}  // namespace corvane::room
