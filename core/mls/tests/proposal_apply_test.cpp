// Validating and applying a commit's proposal list on a three-member group (leaves 0, 1, 2) with
// one external sender: the provisional tree and context, and each rule broken once.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "mls/keypackages/leaf_node_validation.h"
#include "mls/protection/group_info_auth.h"
#include "mls/publicgroup/proposal_apply.h"
#include "mls/tests/member_fixture.h"
#include "mls/tree/tree_hash.h"

namespace corvane::mls {
namespace {

using fixture::TestMember;

// Each test names its committer and proposers with these. A member is known by its leaf, the
// external sender by its position in the group's external_senders extension, and a joiner by
// neither, because it holds no leaf until its commit is applied.
const Sender kAlice{MemberSender{LeafIndex(0)}};
const Sender kBob{MemberSender{LeafIndex(1)}};
const Sender kService{ExternalSenderIndex{0}};
const Sender kJoiner{NewMemberCommitSender{}};

// The four members share one index across members_ and key_packages_, and for the first three it
// is also their leaf. Dave, index 3, has a key package but no leaf, so add(3) is an Add that can
// succeed while add(1) clashes with bob.
class ProposalApplyTest : public ::testing::TestWithParam<CipherSuite> {
 protected:
  ProposalApplyTest() : suite_(fixture::provider(GetParam())), service_(fixture::make_member("service")) {
    for (const char* name : {"alice", "bob", "carol", "dave"}) members_.push_back(fixture::make_member(name));
    for (const TestMember& member : members_) {
      key_packages_.push_back(fixture::make_key_package(suite_, member).key_package);
    }
    // The creator takes leaf 0 and each add_leaf the next free one, so the order of these calls
    // gives bob leaf 1 and carol leaf 2.
    PublicTree tree = PublicTree::with_creator(key_packages_[0].leaf_node);
    EXPECT_TRUE(tree.add_leaf(key_packages_[1].leaf_node));
    EXPECT_TRUE(tree.add_leaf(key_packages_[2].leaf_node));
    GroupInfo info;
    info.group_context.cipher_suite = suite_.suite();
    info.group_context.group_id = Bytes{0x67};
    info.group_context.epoch = Epoch(3);
    // The hash is taken after the last add_leaf, because the import refuses a tree that does not
    // match the hash in its context.
    info.group_context.tree_hash = tree_hash(tree, suite_.kdf()).value();
    info.group_context.extensions = {
        make_extension(ExternalSenders{{ExternalSender{service_.signature_key, service_.credential}}}).value()};
    info.confirmation_tag = Bytes(suite_.kdf().hash_size(), 0x01);
    // Signing comes last: the signature covers the context, the extensions and the tag set above,
    // and a later change to one of them would make the import fail.
    EXPECT_TRUE(sign_group_info(suite_, info, members_[0].signature_seed.view()));
    auto group = PublicGroup::from_group_info(info, tree.to_nodes());
    EXPECT_TRUE(group) << group.error().message();
    group_.emplace(std::move(group).value());
  }

  // Bob's Update leaf with a fresh encryption key, signed for his leaf.
  LeafNode bob_update() const {
    // Copying the key package's leaf keeps bob's signature key and credential. The source must be
    // UpdateLeaf before signing, since the signature of such a leaf also covers the group id and
    // leaf index, which a key package's leaf does not have.
    LeafNode leaf = key_packages_[1].leaf_node;
    leaf.encryption_key = suite_.generate_key_pair().value().public_key;
    leaf.source = UpdateLeaf{};
    EXPECT_TRUE(sign_leaf_node(suite_, leaf, members_[1].signature_seed.view(), group_->group_id(), LeafIndex(1)));
    return leaf;
  }

  Result<ProvisionalState> apply(const Sender& committer, const std::vector<CommittedProposal>& list,
                                 uint64_t now = fixture::kNow) const {
    ProposalListRules rules;
    rules.now = now;
    return apply_proposals(*group_, committer, list, rules);
  }

  // The last field tells whether the commit refers to the proposal by its hash (true) or carries
  // it by value (false).
  CommittedProposal add(size_t member) const { return {Proposal{Add{key_packages_[member]}}, kAlice, false}; }

  SuiteProvider suite_;
  TestMember service_;
  std::vector<TestMember> members_;
  std::vector<KeyPackage> key_packages_;
  std::optional<PublicGroup> group_;
};

TEST_P(ProposalApplyTest, AppliesUpdatesRemovesThenAdds) {
  const PublicGroup before = *group_;
  const LeafNode update = bob_update();
  // The list is given in the reverse of the order it is applied in. Carol's leaf 2 has to be blank
  // before dave is added; with the Add handled first he would land on leaf 3. Bob's Update comes
  // by reference, as an Update by value is refused.
  auto state =
      apply(kAlice, {add(3), {Proposal{Remove{LeafIndex(2)}}, kAlice, false}, {Proposal{Update{update}}, kBob, true}});
  ASSERT_TRUE(state) << state.error().message();
  EXPECT_TRUE(*group_ == before) << "the group itself never changes";
  EXPECT_EQ(state->added, std::vector<LeafIndex>{LeafIndex(2)}) << "the Add fills the leaf the Remove freed";
  EXPECT_TRUE(*state->tree.leaf_node(LeafIndex(1)) == update);
  EXPECT_TRUE(*state->tree.leaf_node(LeafIndex(2)) == key_packages_[3].leaf_node);
  EXPECT_TRUE(state->path_required);
  EXPECT_TRUE(state->context == group_->context()) << "epoch and hashes are the commit's to change";
}

TEST_P(ProposalApplyTest, PathIsRequiredUnlessOnlyAddsAndPsks) {
  auto adds = apply(kAlice, {add(3)});
  ASSERT_TRUE(adds) << adds.error().message();
  EXPECT_FALSE(adds->path_required);
  EXPECT_EQ(adds->added, std::vector<LeafIndex>{LeafIndex(3)});
  // A commit without proposals has no purpose but to refresh the committer's keys, so it needs a
  // path.
  auto empty = apply(kAlice, {});
  ASSERT_TRUE(empty) << empty.error().message();
  EXPECT_TRUE(empty->path_required);
  const std::vector<Extension> extensions = group_->context().extensions;
  // The proposal replaces the whole extension list, so an empty one drops external_senders, but
  // only in the provisional context; the copy above shows that the group keeps its own.
  auto gce = apply(kAlice, {{Proposal{GroupContextExtensions{{}}}, kAlice, false}});
  ASSERT_TRUE(gce) << gce.error().message();
  EXPECT_TRUE(gce->path_required);
  EXPECT_TRUE(gce->context.extensions.empty());
  EXPECT_EQ(group_->context().extensions, extensions);
}

TEST_P(ProposalApplyTest, ExternalProposalAndExternalCommitAreAccepted) {
  auto removed = apply(kAlice, {{Proposal{Remove{LeafIndex(1)}}, kService, true}});
  ASSERT_TRUE(removed) << removed.error().message();
  EXPECT_EQ(removed->tree.leaf_node(LeafIndex(1)), nullptr);

  const ExternalInit init{Bytes(suite_.hpke_encapsulation_size(), 0x42)};
  // apply_proposals hands the KEM output back as it came, because opening it needs the external
  // private key, which a public group does not hold.
  auto joined = apply(kJoiner, {{Proposal{init}, kJoiner, false}, {Proposal{Remove{LeafIndex(2)}}, kJoiner, false}});
  ASSERT_TRUE(joined) << joined.error().message();
  EXPECT_TRUE(joined->path_required);
  ASSERT_TRUE(joined->external_init.has_value());
  EXPECT_EQ(joined->external_init->kem_output, init.kem_output);
}

TEST_P(ProposalApplyTest, RefusesListsThatBreakARule) {
  const ExternalInit init{Bytes(suite_.hpke_encapsulation_size(), 0x42)};
  // The nonce must be as long as the KDF's hash; short_nonce is one byte less and otherwise the
  // same.
  const PreSharedKeyId psk{ExternalPskId{Bytes{0x70}}, Bytes(suite_.kdf().hash_size(), 0x00)};
  PreSharedKeyId short_nonce = psk;
  short_nonce.psk_nonce.pop_back();
  KeyPackage foreign_suite = key_packages_[3];
  foreign_suite.cipher_suite = CipherSuite::P256Aes128GcmSha256P256;
  struct Case {
    const char* name;
    Sender committer;
    std::vector<CommittedProposal> list;
    const char* why;  // what the refusal is for
    uint64_t now = fixture::kNow;
  };
  // Leaf 3 is the blank one in a tree of three members. The doubled GroupContextExtensions and PSK
  // come once from alice by value and once from bob by reference, so the rule has to hold across
  // both. The expiry case moves the clock on by 400 days, 34,560,000 seconds, and leaves the key
  // package as it is. The last case has an empty list, so only the committer can be at fault.
  const std::vector<Case> cases = {
      {"Update by value", kAlice, {{Proposal{Update{bob_update()}}, kAlice, false}}, "only by reference"},
      {"committer's own Update", kBob, {{Proposal{Update{bob_update()}}, kBob, true}}, "its own Update"},
      {"Update keeping the old key",
       kAlice,
       {{Proposal{Update{key_packages_[1].leaf_node}}, kBob, true}},
       "new encryption key"},
      {"Remove of a blank leaf", kAlice, {{Proposal{Remove{LeafIndex(3)}}, kAlice, false}}, "which holds no member"},
      {"Remove of the committer", kAlice, {{Proposal{Remove{LeafIndex(0)}}, kBob, true}}, "remove itself"},
      {"Remove and Update of one leaf",
       kAlice,
       {{Proposal{Update{bob_update()}}, kBob, true}, {Proposal{Remove{LeafIndex(1)}}, kAlice, false}},
       "update or remove leaf 1"},
      {"by value from another sender", kAlice, {{Proposal{Remove{LeafIndex(2)}}, kBob, false}}, "committer's"},
      {"Add of a member already in", kAlice, {add(1)}, "share a signature key"},
      {"Add of the same client twice", kAlice, {add(3), add(3)}, "share a signature key"},
      {"Add of an expired key package", kAlice, {add(3)}, "not valid", fixture::kNow + 400 * 24 * 3600},
      {"Add of another suite", kAlice, {{Proposal{Add{foreign_suite}}, kAlice, false}}, "another cipher suite"},
      {"two GroupContextExtensions",
       kAlice,
       {{Proposal{GroupContextExtensions{}}, kAlice, false}, {Proposal{GroupContextExtensions{}}, kBob, true}},
       "only one GroupContextExtensions"},
      {"ReInit beside another proposal",
       kAlice,
       {{Proposal{ReInit{Bytes{0x01}, ProtocolVersion::Mls10, suite_.suite(), {}}}, kAlice, false}, add(3)},
       "only proposal"},
      {"the same PSK twice",
       kAlice,
       {{Proposal{PreSharedKey{psk}}, kAlice, false}, {Proposal{PreSharedKey{psk}}, kBob, true}},
       "same PSK"},
      {"PSK nonce of the wrong length", kAlice, {{Proposal{PreSharedKey{short_nonce}}, kAlice, false}}, "nonce"},
      {"ExternalInit in a member's commit", kAlice, {{Proposal{init}, kAlice, false}}, "only an external commit"},
      {"Update from an external sender",
       kAlice,
       {{Proposal{Update{bob_update()}}, kService, true}},
       "external sender cannot"},
      {"external commit without ExternalInit",
       kJoiner,
       {{Proposal{Remove{LeafIndex(2)}}, kJoiner, false}},
       "exactly one ExternalInit"},
      {"external commit by reference",
       kJoiner,
       {{Proposal{init}, kJoiner, false}, {Proposal{Remove{LeafIndex(2)}}, kBob, true}},
       "by reference"},
      {"external commit adding",
       kJoiner,
       {{Proposal{init}, kJoiner, false}, {add(3).proposal, kJoiner, false}},
       "may carry only"},
      {"commit by a blank leaf", Sender{MemberSender{LeafIndex(3)}}, {}, "is not a member"},
  };
  const PublicGroup before = *group_;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto state = apply(c.committer, c.list, c.now);
    ASSERT_FALSE(state);
    EXPECT_EQ(state.error().kind(), ErrorKind::Invalid) << state.error().message();
    // All cases share one group, so a change made by one would reach the next.
    EXPECT_TRUE(*group_ == before);
  }
}

INSTANTIATE_TEST_SUITE_P(Suites, ProposalApplyTest, ::testing::Values(fixture::kClassic, fixture::kPostQuantum),
                         fixture::suite_name);

}  // namespace
}  // namespace corvane::mls
