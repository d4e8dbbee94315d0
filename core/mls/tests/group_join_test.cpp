// Joining from a Welcome against the key packages held in a Storage: the joiner reaches the
// committer's epoch (with the tree handed in or carried), uses up only its own key package, and a
// Welcome that cannot be joined changes nothing in the storage.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "mls/codec/fields.h"
#include "mls/group/group.h"
#include "mls/keypackages/key_package_store.h"
#include "mls/tests/member_fixture.h"
#include "mls/tests/member_group_fixture.h"

namespace corvane::mls {
namespace {

using fixture::TestMember;
using group_fixture::exported;
using group_fixture::sent;

// The reference is derived from the key package's full encoding, and get_key_package looks entries
// up by it, so a test can ask for one particular package in a storage that holds several.
Bytes package_ref(const SuiteProvider& suite, const KeyPackage& key_package) {
  return suite.make_key_package_ref(encode_bytes(key_package).value()).value();
}

// The messages must come from a commit that adds someone, since other commits have no Welcome to
// give. The body is copied out, so callers may damage their copy and keep the messages intact.
Welcome welcome_of(const CommitMessages& messages) {
  EXPECT_TRUE(messages.welcome.has_value());
  return std::get<Welcome>(sent(messages.welcome.value()).body);
}

// The context and member list show that both sides agree on the public state. The exported secret
// and the epoch authenticator come out of the key schedule, so they match only if the joiner also
// derived the same epoch secrets. The four-iterator form of std::equal compares lengths too, so a
// shorter authenticator cannot pass as a prefix.
void expect_same_epoch(const Group& joiner, const Group& committer) {
  EXPECT_EQ(joiner.epoch(), committer.epoch());
  EXPECT_EQ(joiner.context(), committer.context());
  EXPECT_EQ(joiner.members(), committer.members());
  EXPECT_EQ(exported(joiner), exported(committer));
  EXPECT_TRUE(std::equal(joiner.epoch_authenticator().begin(), joiner.epoch_authenticator().end(),
                         committer.epoch_authenticator().begin(), committer.epoch_authenticator().end()));
}

// Each test starts from its own group in which Alice holds leaf 0, so the first member added lands
// at leaf 1. The suite comes from the test parameter and is used for the group and the key
// packages alike.
class GroupJoinTest : public ::testing::TestWithParam<CipherSuite> {
 protected:
  // Alice's group adds the key packages; the commit is merged on Alice's side.
  CommitMessages add(std::vector<KeyPackage> adds, bool tree_in_welcome) {
    // The merge has to happen before returning: the Welcome leads into the epoch after the commit,
    // and the tests compare the joiner with alice_group_ in that epoch.
    CommitRequest request = group_fixture::adding(std::move(adds));
    request.ratchet_tree_in_welcome = tree_in_welcome;
    auto messages = alice_group_.commit(request, alice_.signature_seed.view());
    EXPECT_TRUE(messages) << messages.error().message();
    EXPECT_TRUE(alice_group_.merge_pending_commit());
    return std::move(messages).value();
  }

  SuiteProvider suite_ = fixture::provider(GetParam());
  TestMember alice_ = fixture::make_member("alice");
  TestMember bob_ = fixture::make_member("bob");
  TestMember service_ = fixture::make_member("service");
  // Members are initialised in declaration order, so the group must stay below the suite and the
  // two members it is built from.
  Group alice_group_ = group_fixture::create_group(suite_, alice_, service_);
};

// The two flags are the two independent ways a tree can reach the joiner. The rows of the test
// cover all four combinations, and only the one with neither source must fail.
struct TreeCase {
  const char* name;
  bool in_welcome;
  bool handed_in;
  const char* error;  // null when the join succeeds
};

TEST_P(GroupJoinTest, JoinsWithTheTreeHandedInOrCarried) {
  const TreeCase cases[] = {
      {"handed in", false, true, nullptr},
      {"carried", true, false, nullptr},
      {"both", true, true, nullptr},
      {"missing", false, false, "no ratchet tree"},
  };
  for (const TreeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new group for every row keeps the expected numbers fixed. In a group reused from the row
    // before, Bob would already sit at leaf 1 and the next join would land elsewhere.
    Group alice = group_fixture::create_group(suite_, alice_, service_);
    KeyPackageBundle used = fixture::make_key_package(suite_, bob_);
    // This second package belongs to Bob too but is never added, so the join has to pick by
    // reference and leave it alone.
    KeyPackageBundle other = fixture::make_key_package(suite_, bob_);
    Storage storage;
    ASSERT_TRUE(put_key_package(storage, suite_, used));
    ASSERT_TRUE(put_key_package(storage, suite_, other));
    CommitRequest request = group_fixture::adding({used.key_package});
    request.ratchet_tree_in_welcome = c.in_welcome;
    auto messages = alice.commit(request, alice_.signature_seed.view());
    ASSERT_TRUE(messages) << messages.error().message();
    ASSERT_TRUE(alice.merge_pending_commit());

    WelcomeJoin join;
    // The tree is taken after the merge, so it already contains Bob's leaf and belongs to the
    // epoch the Welcome leads to.
    if (c.handed_in) join.ratchet_tree = alice.ratchet_tree();
    auto bob = Group::join_welcome(storage, welcome_of(*messages), join);
    if (c.error != nullptr) {
      ASSERT_FALSE(bob);
      EXPECT_EQ(bob.error().kind(), ErrorKind::Invalid) << bob.error().message();
      // Both packages are still there, so the failed join used up nothing and stored no group.
      EXPECT_EQ(storage.entries().size(), 2u);
      continue;
    }
    ASSERT_TRUE(bob) << bob.error().message();
    expect_same_epoch(*bob, alice);
    EXPECT_EQ(bob->own_leaf(), LeafIndex(1));
    EXPECT_EQ(bob->ratchet_tree(), alice.ratchet_tree());
    // Only the used key package is gone, and nothing else was written.
    EXPECT_FALSE(get_key_package(storage, package_ref(suite_, used.key_package)).value().has_value());
    EXPECT_TRUE(get_key_package(storage, package_ref(suite_, other.key_package)).value().has_value());
    // Two packages went in and one was used, which leaves 1. A count of 2 would mean that the join
    // had stored the group itself; saving is left to the caller.
    EXPECT_EQ(storage.entries().size(), 1u);
    // The key package was one-time: the same Welcome cannot be joined again.
    auto again = Group::join_welcome(storage, welcome_of(*messages), join);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().kind(), ErrorKind::Invalid);
  }
}

// Two joiners of one Welcome each get their path secret, and each can then commit with a path
// that the others process: their private trees and epoch secrets are the group's.
TEST_P(GroupJoinTest, JoinersOfOneWelcomeCommitAndProcessEachOther) {
  const TestMember carol = fixture::make_member("carol");
  KeyPackageBundle bob_package = fixture::make_key_package(suite_, bob_);
  KeyPackageBundle carol_package = fixture::make_key_package(suite_, carol);
  Storage bob_storage;
  Storage carol_storage;
  ASSERT_TRUE(put_key_package(bob_storage, suite_, bob_package));
  ASSERT_TRUE(put_key_package(carol_storage, suite_, carol_package));
  // One commit adds both, and the tree travels in the Welcome, so both joins below can pass an
  // empty WelcomeJoin.
  CommitMessages messages = add({bob_package.key_package, carol_package.key_package}, true);
  const Welcome welcome = welcome_of(messages);
  // The same Welcome serves both joiners. Each storage holds a single package, and its reference
  // selects the entry in the Welcome that is encrypted to it.
  auto bob = Group::join_welcome(bob_storage, welcome, {});
  ASSERT_TRUE(bob) << bob.error().message();
  auto carol_group = Group::join_welcome(carol_storage, welcome, {});
  ASSERT_TRUE(carol_group) << carol_group.error().message();
  expect_same_epoch(*bob, alice_group_);
  expect_same_epoch(*carol_group, alice_group_);
  EXPECT_TRUE(bob_storage.empty());
  EXPECT_TRUE(carol_storage.empty());

  struct Device {
    Group* group;
    const TestMember* member;
  };
  // Devices hold pointers only, so the groups and members declared above must outlive the list and
  // must not be moved while it is in use.
  std::vector<Device> devices{{&alice_group_, &alice_}, {&*bob, &bob_}, {&*carol_group, &carol}};
  for (size_t index = 0; index < devices.size(); ++index) {
    SCOPED_TRACE("committer " + std::to_string(index));
    Device& committer = devices[index];
    // The request has no adds, and MLS requires a path in a commit without proposals. Each round
    // therefore replaces the committer's path keys, and the others need working private trees to
    // follow.
    auto commit = committer.group->commit(group_fixture::adding({}), committer.member->signature_seed.view());
    ASSERT_TRUE(commit) << commit.error().message();
    for (Device& other : devices) {
      if (other.group == committer.group) continue;
      auto processed =
          other.group->process(sent(commit->commit), ProcessRules{group_fixture::rules_at(fixture::kNow), {}});
      ASSERT_TRUE(processed) << processed.error().message();
      ASSERT_TRUE(std::holds_alternative<StagedCommit>(*processed));
      ASSERT_TRUE(other.group->merge(std::get<StagedCommit>(std::move(*processed))));
    }
    // Everyone must reach the new epoch before the next round, because the next committer builds
    // on it and the others can only process a commit for the epoch they are in.
    ASSERT_TRUE(committer.group->merge_pending_commit());
    expect_same_epoch(*bob, alice_group_);
    expect_same_epoch(*carol_group, alice_group_);
  }
}

TEST_P(GroupJoinTest, WelcomeForNoHeldKeyPackageChangesNothing) {
  // Both packages are Bob's, but only the one that is not in the storage gets added. Having the
  // right identity is not enough; the private keys of the added package are needed.
  KeyPackageBundle added = fixture::make_key_package(suite_, bob_);
  KeyPackageBundle held = fixture::make_key_package(suite_, bob_);
  Storage storage;
  ASSERT_TRUE(put_key_package(storage, suite_, held));
  // The stored bytes are kept for the comparison at the end, which would also notice an entry that
  // was rewritten in place.
  const Bytes held_value = storage.entries().begin()->second.expose();
  CommitMessages messages = add({added.key_package}, true);
  auto bob = Group::join_welcome(storage, welcome_of(messages), {});
  ASSERT_FALSE(bob);
  EXPECT_EQ(bob.error().kind(), ErrorKind::Invalid) << bob.error().message();
  ASSERT_EQ(storage.entries().size(), 1u);
  EXPECT_EQ(storage.entries().begin()->second.expose(), held_value);
}

TEST_P(GroupJoinTest, GroupAlreadyHeldIsRefused) {
  KeyPackageBundle bundle = fixture::make_key_package(suite_, bob_);
  Storage storage;
  ASSERT_TRUE(put_key_package(storage, suite_, bundle));
  // One byte under the group's key is enough here, because the refusal concerns the key being
  // occupied. The error is Misuse, not Invalid: the Welcome is good and the caller's storage is
  // what rules the join out.
  storage.put(Group::storage_key(alice_group_.group_id()), SecretBytes(Bytes{1}));
  CommitMessages messages = add({bundle.key_package}, true);
  auto bob = Group::join_welcome(storage, welcome_of(messages), {});
  ASSERT_FALSE(bob);
  EXPECT_EQ(bob.error().kind(), ErrorKind::Misuse) << bob.error().message();
  EXPECT_EQ(storage.entries().size(), 2u);
  EXPECT_TRUE(get_key_package(storage, package_ref(suite_, bundle.key_package)).value().has_value());
}

// Damaged Welcomes and trees: each is refused and the key package stays for a good Welcome.
TEST_P(GroupJoinTest, DamagedWelcomeOrTreeIsRefusedAndKeepsTheKeyPackage) {
  KeyPackageBundle bundle = fixture::make_key_package(suite_, bob_);
  Storage storage;
  ASSERT_TRUE(put_key_package(storage, suite_, bundle));
  // The Welcome carries no tree, so each case below decides through WelcomeJoin which tree the
  // joiner sees.
  CommitMessages messages = add({bundle.key_package}, false);
  const Welcome good = welcome_of(messages);
  const RatchetTreeNodes tree = alice_group_.ratchet_tree();

  Welcome bad_info = good;
  // The group info is sealed with an AEAD, so a single flipped bit makes it fail to open. The
  // group secrets below are damaged in the same way.
  bad_info.encrypted_group_info.back() ^= 1;
  Welcome bad_secrets = good;
  bad_secrets.secrets[0].encrypted_group_secrets.ciphertext.back() ^= 1;
  Welcome other_suite = good;
  // The parameter is one of two suites and this picks the other, so the Welcome names a wrong
  // suite in both runs.
  other_suite.cipher_suite = GetParam() == fixture::kClassic ? fixture::kPostQuantum : fixture::kClassic;
  RatchetTreeNodes other_tree = tree;
  other_tree.nodes.pop_back();  // Bob's leaf

  // The cases refer to the Welcomes and trees above without copying them, so those locals must
  // live until the loop ends.
  struct Case {
    const char* name;
    const Welcome& welcome;
    const RatchetTreeNodes& tree;
  } cases[] = {
      {"group info altered", bad_info, tree},
      {"group secrets altered", bad_secrets, tree},
      {"another suite", other_suite, tree},
      {"another tree", good, other_tree},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto bob = Group::join_welcome(storage, c.welcome, WelcomeJoin{c.tree, {}});
    EXPECT_FALSE(bob);
    EXPECT_EQ(storage.entries().size(), 1u);
  }
  // This join uses the same storage after four refusals, so its success shows that the key package
  // was kept in a usable state.
  auto bob = Group::join_welcome(storage, good, WelcomeJoin{tree, {}});
  ASSERT_TRUE(bob) << bob.error().message();
  expect_same_epoch(*bob, alice_group_);
}

// Every test of the fixture runs once for each of the two suites, and suite_name supplies the
// suffix that tells the runs apart.
INSTANTIATE_TEST_SUITE_P(Suites, GroupJoinTest, ::testing::Values(fixture::kClassic, fixture::kPostQuantum),
                         fixture::suite_name);

}  // namespace
}  // namespace corvane::mls
