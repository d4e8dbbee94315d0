// A group written to storage and read back: the same bytes on every save of the same state, at any
// point of the group's life, a loaded group that goes on where it left off, and entries that do
// not read refused with an error.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "mls/codec/codec.h"
#include "mls/codec/fields.h"
#include "mls/group/group.h"
#include "mls/keypackages/key_package_store.h"
#include "mls/tests/member_fixture.h"
#include "mls/tests/member_group_fixture.h"

namespace corvane::mls {
namespace {

using fixture::TestMember;
using group_fixture::adding;
using group_fixture::exported;
using group_fixture::removing;

// Checks how a Group survives being written to a Storage entry and read back. Three helpers do the
// transport: one returns the bytes a save produces, one loads bytes of the test's choosing, and
// one sends a group through a save and a load. The fixture starts with Alice's one-member group,
// and grow() takes it to epoch 2 through two merged commits. The tests then compare bytes and
// derived secrets, let reloaded groups exchange commits, and damage the stored bytes at positions
// found by running the real decoders over them.
Bytes saved(const Group& group) {
  Storage storage;
  auto done = group.save(storage);
  // The error is read only when the expectation fails, because gtest evaluates the streamed
  // operands only then.
  EXPECT_TRUE(done) << done.error().message();
  const SecretBytes* value = storage.get(Group::storage_key(group.group_id()));
  // ASSERT macros need a void function, so a missing entry is recorded as a failure here and comes
  // back as empty bytes.
  EXPECT_NE(value, nullptr);
  return value == nullptr ? Bytes{} : value->expose();
}

// Puts bytes that no save need have produced under the key derived from group_id, so the id and
// the content can also disagree. The result has three outcomes: an error, an empty optional, or a
// group.
Result<std::optional<Group>> load_bytes(ByteView group_id, const Bytes& bytes) {
  Storage storage;
  storage.put(Group::storage_key(group_id), SecretBytes(bytes));
  return Group::load(storage, group_id);
}

Group reloaded(const Group& group) {
  Storage storage;
  EXPECT_TRUE(group.save(storage));
  auto loaded = Group::load(storage, group.group_id());
  EXPECT_TRUE(loaded) << loaded.error().message();
  EXPECT_TRUE(loaded && loaded->has_value());
  // The first dereference opens the Result and the second the optional inside it, so this helper
  // fits only groups whose save and load succeed.
  return std::move(**loaded);
}

// Each TEST_P gets a fresh fixture, and so fresh members and a group at its first epoch, for each
// cipher suite.
class GroupStorageTest : public ::testing::TestWithParam<CipherSuite> {
 protected:
  GroupStorageTest()
      : suite_(fixture::provider(GetParam())),
        alice_(fixture::make_member("alice")),
        bob_(fixture::make_member("bob")),
        carol_(fixture::make_member("carol")),
        service_(fixture::make_member("service")),
        group_(group_fixture::create_group(suite_, alice_, service_)) {}

  // Saving, loading and saving again gives the same bytes, and the loaded group is the same group.
  void expect_stable(const Group& group) {
    // Taken before anything is loaded, as the reference for the second save.
    const Bytes bytes = saved(group);
    Group loaded = reloaded(group);
    EXPECT_EQ(saved(loaded), bytes) << "save, load, save must give identical bytes";
    // Equal bytes alone would not reveal a field that both save and load leave out, so the loaded
    // group is also compared with the live one, down to the secrets of its epoch.
    EXPECT_TRUE(loaded.public_group() == group.public_group());
    EXPECT_EQ(loaded.own_leaf(), group.own_leaf());
    EXPECT_EQ(loaded.members(), group.members());
    EXPECT_TRUE(std::ranges::equal(loaded.epoch_authenticator(), group.epoch_authenticator()));
    EXPECT_EQ(exported(loaded), exported(group));
    EXPECT_EQ(loaded.pending_commit(), nullptr) << "a staged commit is never stored";
  }

  // Alice's group after adding Bob and Carol and removing Carol again; Bob's group when wanted.
  std::optional<Group> grow(bool with_bob) {
    const KeyPackageBundle bob_package = fixture::make_key_package(suite_, bob_);
    const KeyPackageBundle carol_package = fixture::make_key_package(suite_, carol_);
    // The order of the packages matters. Alice holds leaf 0, so Bob takes leaf 1 and Carol leaf 2,
    // and the LeafIndex literals in this fixture and its tests rely on that.
    auto added =
        group_.commit(adding({bob_package.key_package, carol_package.key_package}), alice_.signature_seed.view());
    EXPECT_TRUE(added) << added.error().message();
    // commit() only stages the change; the merge moves Alice from epoch 0 to 1.
    EXPECT_TRUE(group_.merge_pending_commit());
    std::optional<Group> bob;
    if (with_bob) {
      // Joining needs Bob's private keys, which are looked up in the storage that holds his key
      // package.
      Storage bob_storage;
      EXPECT_TRUE(put_key_package(bob_storage, suite_, bob_package));
      // The ratchet tree is read after Alice's merge, so it already contains the members this
      // Welcome admits. Bob has to join here, before the next merge takes Alice past the epoch the
      // Welcome is for.
      auto joined = Group::join_welcome(bob_storage, std::get<Welcome>(group_fixture::sent(*added->welcome).body),
                                        WelcomeJoin{group_.ratchet_tree(), {}});
      EXPECT_TRUE(joined) << joined.error().message();
      if (joined) bob.emplace(std::move(*joined));
    }
    // Leaf 2 is Carol, and removing her leaves a blank leaf that a later add can fill.
    auto removed = group_.commit(removing({LeafIndex(2)}), alice_.signature_seed.view());
    EXPECT_TRUE(removed) << removed.error().message();
    if (bob) {
      // Bob is still in epoch 1, the epoch the removal was made in, so he can process it and then
      // merge the staged result.
      auto processed =
          bob->process(group_fixture::sent(removed->commit), ProcessRules{group_fixture::rules_at(fixture::kNow), {}});
      EXPECT_TRUE(processed) << processed.error().message();
      if (processed) {
        EXPECT_TRUE(bob->merge(std::get<StagedCommit>(std::move(*processed))));
      }
    }
    // This second merge brings Alice to epoch 2, where Bob already is if he joined.
    EXPECT_TRUE(group_.merge_pending_commit());
    // Empty when with_bob is false or when the join failed.
    return bob;
  }

  // Members are initialized in this order, so group_ must stay last: its initializer uses suite_,
  // alice_ and service_.
  SuiteProvider suite_;
  TestMember alice_;
  TestMember bob_;
  TestMember carol_;
  TestMember service_;
  Group group_;
};

TEST_P(GroupStorageTest, NewGroupReloadsByteForByte) {
  expect_stable(group_);
  Storage storage;
  ASSERT_TRUE(group_.save(storage));
  EXPECT_EQ(storage.entries().size(), 1u) << "a group is one entry";
  // An id without an entry is no error: the load succeeds and holds an empty optional.
  auto other = Group::load(storage, Bytes{0x6f, 0x74, 0x68, 0x65, 0x72});
  ASSERT_TRUE(other) << other.error().message();
  EXPECT_FALSE(other->has_value()) << "a group that was never saved must load as none";
}

TEST_P(GroupStorageTest, GroupSharesStorageWithKeyPackagesAndMovesByItsEntries) {
  Storage storage;
  const KeyPackageBundle bundle = fixture::make_key_package(suite_, bob_);
  ASSERT_TRUE(put_key_package(storage, suite_, bundle));
  ASSERT_TRUE(group_.save(storage));
  ASSERT_EQ(storage.entries().size(), 2u) << "the group and the key package need keys of their own";

  // What the caller does across a restart: enumerate every entry, then fill a new storage.
  Storage restored;
  // The secret value is copied explicitly with clone(), as the source storage keeps its own.
  for (const auto& [key, value] : storage.entries()) restored.put(key, value.clone());
  auto loaded = Group::load(restored, group_.group_id());
  ASSERT_TRUE(loaded) << loaded.error().message();
  ASSERT_TRUE(loaded->has_value());
  EXPECT_EQ(saved(**loaded), saved(group_));
  // The reference is computed again from the encoded public key package, which is how an entry is
  // found without remembering its key.
  const Bytes ref = suite_.make_key_package_ref(encode_bytes(bundle.key_package).value()).value();
  auto package = get_key_package(restored, ref);
  ASSERT_TRUE(package) << package.error().message();
  EXPECT_TRUE(package->has_value());

  // Saving again replaces the group's one entry and leaves the key package alone.
  ASSERT_TRUE(loaded->value().save(restored));
  EXPECT_EQ(restored.entries().size(), 2u);
}

TEST_P(GroupStorageTest, MidLifeStateReloadsByteForByte) {
  grow(false);
  ASSERT_EQ(group_.epoch(), Epoch(2));
  {
    // expect_stable runs at several stages, and the trace tells which of them a failure belongs
    // to.
    SCOPED_TRACE("after commits");
    expect_stable(group_);
  }
  // Leaf 1 is Bob. The proposal is not committed yet, so it has to travel in the stored state.
  ASSERT_TRUE(group_.propose_remove(LeafIndex(1), alice_.signature_seed.view()));
  ASSERT_EQ(group_.public_group().pending_proposals().size(), 1u);
  {
    SCOPED_TRACE("with a pending proposal");
    expect_stable(group_);
    EXPECT_EQ(reloaded(group_).public_group().pending_proposals().all(),
              group_.public_group().pending_proposals().all());
  }
  // This snapshot includes the pending proposal, so the comparisons below also show that staging
  // and clearing a commit leave the proposal in place.
  const Bytes before_staging = saved(group_);
  ASSERT_TRUE(group_.commit(CommitRequest{{}, {}, group_fixture::rules_at(fixture::kNow), false},
                            alice_.signature_seed.view()));
  ASSERT_NE(group_.pending_commit(), nullptr);
  EXPECT_EQ(saved(group_), before_staging) << "a staged commit must not change what is stored";
  group_.clear_pending_commit();
  {
    SCOPED_TRACE("after a staged commit was cleared");
    EXPECT_EQ(saved(group_), before_staging);
    expect_stable(group_);
  }
}

TEST_P(GroupStorageTest, LoadedGroupCarriesOn) {
  std::optional<Group> bob = grow(true);
  ASSERT_TRUE(bob);
  // From here on only reloaded groups act, so a secret lost in storage would show up as a failed
  // commit or as differing exports.
  Group alice = reloaded(group_);
  Group bob_loaded = reloaded(*bob);
  EXPECT_EQ(exported(alice), exported(bob_loaded));

  // The reloaded committer commits and the reloaded member follows.
  const KeyPackageBundle carol_package = fixture::make_key_package(suite_, carol_);
  // Carol comes back with a new key package and takes leaf 2, the leftmost blank one since her
  // removal.
  auto committed = alice.commit(adding({carol_package.key_package}), alice_.signature_seed.view());
  ASSERT_TRUE(committed) << committed.error().message();
  auto processed = bob_loaded.process(group_fixture::sent(committed->commit),
                                      ProcessRules{group_fixture::rules_at(fixture::kNow), {}});
  ASSERT_TRUE(processed) << processed.error().message();
  ASSERT_TRUE(bob_loaded.merge(std::get<StagedCommit>(std::move(*processed))));
  ASSERT_TRUE(alice.merge_pending_commit());
  EXPECT_EQ(alice.epoch(), Epoch(3));
  EXPECT_EQ(exported(alice), exported(bob_loaded));

  // And the other way round, after another reload.
  Group bob_again = reloaded(bob_loaded);
  // Bob now commits from a state that was stored after he merged someone else's commit, and again
  // removes Carol at leaf 2.
  auto from_bob = bob_again.commit(removing({LeafIndex(2)}), bob_.signature_seed.view());
  ASSERT_TRUE(from_bob) << from_bob.error().message();
  Group alice_again = reloaded(alice);
  auto processed_by_alice = alice_again.process(group_fixture::sent(from_bob->commit),
                                                ProcessRules{group_fixture::rules_at(fixture::kNow), {}});
  ASSERT_TRUE(processed_by_alice) << processed_by_alice.error().message();
  ASSERT_TRUE(alice_again.merge(std::get<StagedCommit>(std::move(*processed_by_alice))));
  ASSERT_TRUE(bob_again.merge_pending_commit());
  // Both sides are at epoch 4 here, each having stored its state between the two commits.
  EXPECT_EQ(exported(alice_again), exported(bob_again));
  EXPECT_TRUE(std::ranges::equal(alice_again.epoch_authenticator(), bob_again.epoch_authenticator()));
}

TEST_P(GroupStorageTest, DamagedEntriesAreRefused) {
  {
    // A new group's creator holds no parent keys, so its leaf can be moved out of the tree alone.
    Bytes moved = saved(group_);
    Reader reader(moved);
    ASSERT_TRUE(reader.u8());
    ASSERT_TRUE(PublicGroup::decode(reader));
    // After the version byte and the public group comes the own leaf index as four big-endian
    // bytes, so offset 3 is its lowest byte. Changing 0 to 1 points past the single leaf of a new
    // group.
    moved[reader.position() + 3] = 1;
    auto loaded = load_bytes(group_.group_id(), moved);
    ASSERT_FALSE(loaded) << "a state whose own leaf is not in the tree was accepted";
    EXPECT_EQ(loaded.error().kind(), ErrorKind::Malformed) << loaded.error().message();
  }
  grow(false);
  const Bytes good = saved(group_);
  const Bytes& id = group_.group_id();
  // The undamaged bytes must load first, or the refusals below would prove nothing.
  ASSERT_TRUE(load_bytes(id, good).value().has_value());

  // Where the parts begin, to damage each one on purpose.
  Reader reader(good);
  // The decoders have to run in stored order, since each one leaves the reader where the next part
  // begins.
  ASSERT_TRUE(reader.u8());
  ASSERT_TRUE(PublicGroup::decode(reader));
  const size_t private_at = reader.position();
  ASSERT_TRUE(PrivateTree::decode(reader));
  ASSERT_TRUE(EpochSecrets::decode(suite_.kdf(), reader));
  const size_t secret_tree_at = reader.position();

  // Overwrites four bytes in big-endian order on a copy: the value 7 becomes 0, 0, 0, 7 through
  // shifts of 24, 16, 8 and 0.
  auto with_u32 = [&good](size_t at, uint32_t value) {
    Bytes bytes = good;
    for (size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
    return bytes;
  };
  Bytes other_version = good;
  other_version[0] = 2;
  Bytes trailing = good;
  trailing.push_back(0);
  struct Case {
    std::string name;
    Bytes bytes;
    std::string why;  // what the refusal is for
  };
  // The 7 replaces the own leaf index, so the stored parent keys no longer lie above that leaf.
  // The 4 replaces the size at the head of the secret tree, which then disagrees with the ratchet
  // tree.
  const std::vector<Case> cases = {
      {"another version", other_version, "stored group state has unknown version 2"},
      {"a trailing byte", trailing, "stored group state is damaged"},
      {"own leaf below none of its parent keys", with_u32(private_at, 7), "is not above its leaf"},
      {"secret tree of another size", with_u32(secret_tree_at, 4), "differ in size"},
      {"empty", Bytes{}, "stored group state is damaged"},
  };
  for (const Case& c : cases) {
    auto loaded = load_bytes(id, c.bytes);
    ASSERT_FALSE(loaded) << c.name << " was accepted";
    EXPECT_EQ(loaded.error().kind(), ErrorKind::Malformed) << c.name << ": " << loaded.error().message();
  }

  // Stored under another group's id.
  const Bytes other_id{0x6f, 0x74, 0x68, 0x65, 0x72};
  // These bytes are valid in themselves, so the refusal can only come from comparing the stored
  // group id with the requested one.
  auto elsewhere = load_bytes(other_id, good);
  ASSERT_FALSE(elsewhere);
  EXPECT_EQ(elsewhere.error().kind(), ErrorKind::Malformed);

  // Runs from 0 to one byte short of the full length, as the full length is the valid form.
  for (size_t length = 0; length < good.size(); ++length) {
    auto truncated = load_bytes(id, Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(length)));
    ASSERT_FALSE(truncated) << "a truncation to " << length << " of " << good.size() << " bytes was accepted";
  }
  // Any byte flipped: refused, or read as a state whose save gives those very bytes (the form has
  // one encoding per state), and never a crash.
  for (size_t at = 0; at < good.size(); ++at) {
    Bytes flipped = good;
    // Only the lowest bit changes, so each position is tried with one altered value.
    flipped[at] ^= 0x01;
    auto loaded = load_bytes(id, flipped);
    if (loaded && loaded->has_value()) {
      EXPECT_EQ(saved(**loaded), flipped) << "byte " << at;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Suites, GroupStorageTest, ::testing::Values(fixture::kClassic, fixture::kPostQuantum),
                         fixture::suite_name);

}  // namespace
}  // namespace corvane::mls
