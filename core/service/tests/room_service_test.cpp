// Rooms against the service's checks: what real rooms post (a new group's GroupInfo, key packages,
// commits with their GroupInfo, external rejoins) passes the service's checks, and the service's
// own proposals reach the rooms and come back in their commits.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "crypto/ed25519.h"
#include "room/room.h"
#include "room/tests/room_fixture.h"
#include "room/tests/sequencer.h"
#include "service/check_key_package.h"
#include "service/service_group.h"

namespace corvane::service {
namespace {

using groupbase::Suite;
using room::CommitRequest;
using room::DeviceChange;
using room::testing::Sequencer;

// Runs rooms under a Sequencer and passes what they produce to a ServiceGroup kept beside them,
// once for each suite. SetUp imports the new group's GroupInfo. After that commit() lets a room
// make a commit, has the service check it, posts it to the other rooms and moves the service on
// through take(). group_, pending_ and group_info_ describe one epoch and change together, so a
// commit has to be checked before take() replaces them. The external rejoin test does these steps
// by hand, because its commits are not made through the sequencer.
constexpr int64_t kNow = 1'750'000'000'000;
// The product 86,400,000 fits an int, but 85 of these days are 7,344,000,000 milliseconds, which
// needs the 64-bit type.
constexpr int64_t kDayMillis = 24 * 60 * 60 * 1000;

// Passed to apply_commit where a test calls it directly, so that admission of a certificate never
// decides the result.
bool admit_all(const groupbase::DeviceCertificate&) { return true; }

// Derives the key from the device's seed. It stands for the key the service has registered for
// that device.
crypto::Bytes signature_key(const room::Device& device) { return *crypto::ed25519_public_key(device.seed.view()); }

class RoomsThroughTheService : public ::testing::TestWithParam<Suite::Value> {
 protected:
  void SetUp() override {
    seq_.add_device("alice", "alice-laptop", 0x11);
    seq_.add_device("bob", "bob-laptop", 0x22);
    seq_.add_device("carol", "carol-phone", 0x33);
    seq_.create("alice-laptop", "from-join");
    // The service learns of the group only from these bytes, as it would from a post. group_ is
    // empty until this import succeeds, and a failed ASSERT in SetUp keeps the test body from
    // running.
    auto imported = ServiceGroup::import(seq_.room("alice-laptop").group_info().value(), "alice-laptop", rules());
    ASSERT_TRUE(imported) << imported.error().reason;
    EXPECT_EQ(imported->creator, (RosterLeaf{"alice-laptop", "alice", 0}));
    group_.emplace(std::move(imported->group));
  }

  // Built anew on each call, so that a test which advances the sequencer's clock moves the
  // service's clock with it.
  [[nodiscard]] ServiceRules rules() const {
    return {room::testing::authority(), room::testing::service_key(), seq_.now(), GetParam()};
  }

  // A fresh key package of the device, as the service takes it.
  crypto::Bytes key_package(const std::string& device) {
    crypto::Bytes package = seq_.key_package(device);
    // Checked against the key of the device's own seed. A refusal is recorded but the package is
    // still returned, since a fatal assertion cannot be used in a function that returns a value.
    const auto checked = check_key_package(package, device, signature_key(seq_.device(device)), rules());
    EXPECT_TRUE(checked) << device << ": " << checked.error().reason;
    return package;
  }

  // Gives the leaf index in the tree, which is not the position in the roster once a leaf between
  // two members is blank.
  uint32_t leaf_of(const std::string& device) {
    const Roster roster = group_->members(rules()).value();
    for (const RosterLeaf& leaf : roster) {
      if (leaf.device == device) return leaf.leaf;
    }
    // The 0 returned below is also a real leaf, the creator's, so this recorded failure is what
    // marks a device that was not found.
    ADD_FAILURE() << "no leaf for " << device;
    return 0;
  }

  // The service proposes, as the group's external sender, and every member's room keeps the
  // proposals until a commit carries them.
  void propose(std::vector<uint32_t> removes, std::vector<crypto::Bytes> adds) {
    // Nothing is delivered or kept as pending when this fails. The ASSERT leaves only this
    // function, and the calling test runs on.
    auto proposals = group_->propose(removes, adds, room::testing::kServiceSeed, seq_.now());
    ASSERT_TRUE(proposals) << proposals.error().message();
    for (const std::string device : {"alice-laptop", "bob-laptop", "carol-phone"}) {
      // Devices that have not joined yet, or have been removed, have no group that could take a
      // proposal.
      if (!seq_.has_room(device) || !seq_.room(device).in_group()) continue;
      // A proposal belongs to the epoch it was made in, so a room standing at another epoch is
      // passed over.
      if (seq_.room(device).epoch().value() != std::optional<room::RoomEpoch>(room::RoomEpoch{group_->epoch()}))
        continue;
      for (const crypto::Bytes& proposal : *proposals) {
        // Two things are tested: that the call succeeded, and that the value it returned says the
        // proposal was kept.
        auto kept = seq_.room(device).apply_proposal(proposal);
        EXPECT_TRUE(kept && *kept) << device;
      }
    }
    // Appended rather than assigned, so several calls within one epoch add up. check_commit later
    // gets the whole list, to match against what the commit refers to.
    pending_.insert(pending_.end(), proposals->begin(), proposals->end());
  }

  struct Posted {
    AcceptedCommit accepted;
    std::vector<DeviceChange> changes;  // as the committer reported them
  };

  // The device commits; the service checks the commit against its pending proposals and, taking it,
  // moves its group on while the sequencer delivers the commit to every room.
  std::optional<Posted> commit(const std::string& device, CommitRequest request = {}) {
    // Read before the commit is made, because post() is told the epoch the commit was made in, not
    // the one it leads to.
    const uint64_t made_in = seq_.room(device).epoch().value()->value;
    auto output = seq_.commit(device, std::move(request));
    EXPECT_TRUE(output) << device << ": " << output.error().message();
    if (!output) return std::nullopt;
    // This must come before take(): group_ still stands at the epoch the commit was built on, and
    // pending_ still holds the proposals that it may refer to.
    auto accepted = group_->check_commit(output->commit, output->group_info, pending_, device, rules());
    EXPECT_TRUE(accepted) << device << ": " << accepted.error().reason;
    if (!accepted) return std::nullopt;
    // Posted only once the service has accepted the commit, so a refused commit reaches no room.
    EXPECT_TRUE(seq_.post(device, made_in, *output));
    take(*accepted, output->group_info);
    // Compared after the post, when the committer's room has moved to the new epoch too. The
    // service worked out its tree from the commit alone, and it must be the same byte for byte.
    EXPECT_EQ(accepted->ratchet_tree, seq_.room(device).ratchet_tree().value());
    return Posted{std::move(*accepted), std::move(output->changes)};
  }

  // The service keeps the accepted epoch.
  void take(const AcceptedCommit& accepted, const crypto::Bytes& group_info) {
    // The next epoch is read back from the saved bytes instead of being kept as a live object, so
    // each accepted commit also tests that its state loads and can carry the next one.
    auto loaded = ServiceGroup::load(accepted.state);
    ASSERT_TRUE(loaded) << loaded.error().message();
    group_.emplace(std::move(*loaded));
    EXPECT_EQ(group_->epoch(), accepted.epoch);
    // Proposals do not outlive their epoch, so those the commit left out are dropped along with
    // those it carried.
    pending_.clear();
    group_info_ = group_info;
  }

  // Keeps the roster's order, so the comparisons in the tests check the order of the leaves as
  // well as the names.
  static std::vector<std::string> devices(const Roster& roster) {
    std::vector<std::string> names;
    for (const RosterLeaf& leaf : roster) names.push_back(leaf.device);
    return names;
  }

  Sequencer seq_{"room-service", GetParam(), kNow};
  std::optional<ServiceGroup> group_;
  std::vector<crypto::Bytes> pending_;
  // Empty until the first take(). A test that joins externally therefore has to make a commit
  // first.
  crypto::Bytes group_info_;  // the GroupInfo of the service's current epoch, without its tree
};

using Names = std::vector<std::string>;

// Four commits in a row, each built on the state saved from the one before: add bob, rotate, add
// carol, remove carol. They lead from epoch 0 to epoch 4.
TEST_P(RoomsThroughTheService, MemberCommitsPassTheChecks) {
  CommitRequest add_bob;
  add_bob.adds = {key_package("bob-laptop")};
  auto added = commit("alice-laptop", add_bob);
  ASSERT_TRUE(added);
  EXPECT_EQ(added->accepted.added, Names{"bob-laptop"});
  EXPECT_TRUE(added->accepted.removed.empty());
  EXPECT_EQ(added->accepted.committer.device, "alice-laptop");
  EXPECT_FALSE(added->accepted.external);
  EXPECT_EQ(added->accepted.epoch, 1U);
  ASSERT_TRUE(seq_.has_room("bob-laptop"));  // joined by the Welcome

  // Made by bob, who has just joined, and without adds or removes. The service must accept it and
  // report no change in membership.
  auto rotated = commit("bob-laptop", CommitRequest{{}, {}, true, 0, {}});
  ASSERT_TRUE(rotated);
  EXPECT_EQ(rotated->accepted.committer.device, "bob-laptop");
  EXPECT_TRUE(rotated->accepted.added.empty());
  EXPECT_TRUE(rotated->accepted.removed.empty());

  CommitRequest add_carol;
  add_carol.adds = {key_package("carol-phone")};
  ASSERT_TRUE(commit("alice-laptop", add_carol));
  EXPECT_EQ(devices(group_->members(rules()).value()), (Names{"alice-laptop", "bob-laptop", "carol-phone"}));

  CommitRequest remove_carol;
  // The leaf is looked up while carol is still a member, since after the commit leaf_of would not
  // find her.
  remove_carol.remove_leaves = {mls::LeafIndex{leaf_of("carol-phone")}};
  auto removed = commit("alice-laptop", remove_carol);
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->accepted.removed, Names{"carol-phone"});
  // The third value is false for a device that left. The additions expected in the next test have
  // true there.
  EXPECT_EQ(removed->changes, (std::vector<DeviceChange>{{"carol-phone", "carol", false, true}}));
  EXPECT_EQ(devices(removed->accepted.roster), (Names{"alice-laptop", "bob-laptop"}));
}

TEST_P(RoomsThroughTheService, ServiceProposalsComeBackInCommits) {
  CommitRequest add_bob;
  add_bob.adds = {key_package("bob-laptop")};
  ASSERT_TRUE(commit("alice-laptop", add_bob));

  propose({}, {key_package("carol-phone")});
  // The request is empty, so carol can only have been added through the service's proposal, which
  // bob's room kept.
  auto added = commit("bob-laptop");
  ASSERT_TRUE(added);
  EXPECT_EQ(added->accepted.added, Names{"carol-phone"});
  EXPECT_EQ(added->changes, (std::vector<DeviceChange>{{"carol-phone", "carol", true, true}}));
  ASSERT_TRUE(seq_.has_room("carol-phone"));

  // The committer of the service's Remove reports the removal as every other member does.
  propose({leaf_of("bob-laptop")}, {});
  // Carol came in by a service proposal herself and now commits one, which shows that her room
  // takes proposals like the others.
  auto removed = commit("carol-phone");
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->accepted.removed, Names{"bob-laptop"});
  EXPECT_EQ(removed->changes, (std::vector<DeviceChange>{{"bob-laptop", "bob", false, true}}));
  EXPECT_EQ(devices(removed->accepted.roster), (Names{"alice-laptop", "carol-phone"}));
}

TEST_P(RoomsThroughTheService, AddWhoseKeyPackageRanOutIsLeftOutAndTheCommitTaken) {
  propose({}, {key_package("bob-laptop")});
  // The sequencer's clock also feeds rules(), so the rooms and the service both see the package as
  // expired, one day past its end.
  seq_.advance(85 * kDayMillis);  // past the key package's 84 days
  auto output = commit("alice-laptop", CommitRequest{{}, {}, true, 0, {}});
  ASSERT_TRUE(output);
  // The service still has the Add in pending_ when it checks this commit. A pending proposal that
  // the commit does not carry is no ground for refusal.
  EXPECT_TRUE(output->accepted.added.empty());
  EXPECT_TRUE(output->changes.empty());
  EXPECT_FALSE(seq_.has_room("bob-laptop"));
}

TEST_P(RoomsThroughTheService, ExternalRejoinsWithARenewedCertificate) {
  CommitRequest add_bob;
  add_bob.adds = {key_package("bob-laptop")};
  // Also fills group_info_, which the external joins below start from.
  ASSERT_TRUE(commit("alice-laptop", add_bob));

  struct Case {
    std::string name;
    uint8_t seed;
    std::string expires;
  };
  const std::vector<Case> cases = {{"same seed", 0x22, "2099-06-01T00:00:00Z"},
                                   {"new seed", 0x2b, "2099-07-01T00:00:00Z"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same user and device with a later expiry. The second case changes the seed as well, so
    // the leaf gets a new signature key while the device id stays.
    const room::Device renewed = room::testing::make_device("bob", "bob-laptop", c.seed, "org-1", c.expires);
    // Handed over separately because group_info_ carries no tree.
    const crypto::Bytes tree = group_->ratchet_tree().value();
    auto joined =
        room::Room::join_external("room-service", renewed, room::testing::authority(), room::testing::test_clock(),
                                  group_info_, seq_.members(), room::RoomEpoch{0}, seq_.now(), crypto::ByteView(tree));
    ASSERT_TRUE(joined) << joined.error().message();
    const room::CommitOutput& output = joined->second;
    // Checked against no pending proposals, and before take(), while group_ is still at the epoch
    // that bob joined from.
    auto accepted = group_->check_commit(output.commit, output.group_info, {}, "bob-laptop", rules());
    ASSERT_TRUE(accepted) << accepted.error().reason;
    EXPECT_TRUE(accepted->external);
    EXPECT_EQ(accepted->committer.device, "bob-laptop");
    // Bob's new leaf takes the place of his old one. As the same device is there before and after,
    // it counts neither as added nor as removed.
    EXPECT_TRUE(accepted->added.empty());
    EXPECT_TRUE(accepted->removed.empty());
    EXPECT_EQ(devices(accepted->roster), (Names{"alice-laptop", "bob-laptop"}));
    // Moves the service on within the loop, so the second case rejoins the epoch that the first
    // one made.
    take(*accepted, output.group_info);

    room::Room& alice = seq_.room("alice-laptop");
    // The sequencer did not make this commit, so alice's room is given it directly. Without this
    // she would stay behind and could not make the commit after the loop.
    auto changes = alice.apply_commit(output.commit, output.key_records, seq_.now(), admit_all);
    ASSERT_TRUE(changes) << changes.error().message();
    // The result is an optional inside a result. It must hold a list, and that list must be empty,
    // in line with what the service reported.
    ASSERT_TRUE(*changes);
    EXPECT_TRUE((*changes)->empty());
    const room::RoomEpoch epoch = *alice.epoch().value();
    EXPECT_EQ(joined->first.epoch().value(), std::optional<room::RoomEpoch>(epoch));
    // Equal epoch numbers would not prove a shared state. Equal keys show that alice and the
    // rejoined device really derived the same epoch.
    EXPECT_EQ(alice.epoch_key(epoch)->expose(), joined->first.epoch_key(epoch)->expose());
  }

  // The room goes on from the rejoined roster.
  room::Room& alice = seq_.room("alice-laptop");
  // Made on the room itself, as the epochs since the first commit did not pass through the
  // sequencer.
  auto rotated = alice.commit(CommitRequest{{}, {}, true, seq_.now(), {}}, seq_.members());
  ASSERT_TRUE(rotated) << rotated.error().message();
  auto accepted = group_->check_commit(rotated->commit, rotated->group_info, {}, "alice-laptop", rules());
  ASSERT_TRUE(accepted) << accepted.error().reason;
  EXPECT_EQ(devices(accepted->roster), (Names{"alice-laptop", "bob-laptop"}));
}

// Each suite's name becomes part of the test name, so a failure shows which suite it came from.
INSTANTIATE_TEST_SUITE_P(Suites, RoomsThroughTheService, ::testing::Values(Suite::Classic, Suite::PostQuantum),
                         [](const ::testing::TestParamInfo<Suite::Value>& suite) {
                           return std::string(Suite(suite.param).name());
                         });

}  // namespace
}  // namespace corvane::service
