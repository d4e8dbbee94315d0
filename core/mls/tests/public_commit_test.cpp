// A non-member follows a three-member group's commits from their PublicMessages alone, and must
// reach the committer's tree hash; hostile commits leave its state unchanged.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "mls/codec/fields.h"
#include "mls/keypackages/leaf_node_validation.h"
#include "mls/protection/content_auth.h"
#include "mls/protection/group_info_auth.h"
#include "mls/protection/public_message_protection.h"
#include "mls/protection/transcript.h"
#include "mls/publicgroup/proposal_apply.h"
#include "mls/tests/member_fixture.h"
#include "mls/tree/tree_hash.h"
#include "mls/treekem/treekem.h"

namespace corvane::mls {
namespace {

using fixture::TestMember;

// The round trip through the wire encoding gives the receiver what would arrive over the network
// and leaves the original for later comparison or replay. A message altered by a test must still
// decode, as value() would otherwise throw before the group sees it.
PublicMessage copy_of(const PublicMessage& message) {
  return decode_bytes<PublicMessage>(encode_bytes(message).value()).value();
}

// The fixture plays both sides from the same group_: message() and commit() are the sender's work,
// receive_proposal() and expect_refused() the follower's. commit() must therefore run before the
// group applies what it made, since it builds on the group's current epoch, tree and pending
// proposals. Dave, index 3, has a key package but no leaf.
class PublicCommitTest : public ::testing::TestWithParam<CipherSuite> {
 protected:
  PublicCommitTest() : suite_(fixture::provider(GetParam())), service_(fixture::make_member("service")) {
    for (const char* name : {"alice", "bob", "carol", "dave"}) members_.push_back(fixture::make_member(name));
    for (const TestMember& member : members_) {
      key_packages_.push_back(fixture::make_key_package(suite_, member).key_package);
    }
    PublicTree tree = PublicTree::with_creator(key_packages_[0].leaf_node);
    EXPECT_TRUE(tree.add_leaf(key_packages_[1].leaf_node));
    EXPECT_TRUE(tree.add_leaf(key_packages_[2].leaf_node));
    GroupInfo info;
    info.group_context.cipher_suite = suite_.suite();
    info.group_context.group_id = Bytes{0x67, 0x32};
    info.group_context.epoch = Epoch(1);
    info.group_context.tree_hash = tree_hash(tree, suite_.kdf()).value();
    info.group_context.confirmed_transcript_hash = Bytes(suite_.kdf().hash_size(), 0x07);
    info.group_context.extensions = {
        make_extension(ExternalSenders{{ExternalSender{service_.signature_key, service_.credential}}}).value()};
    info.confirmation_tag = Bytes(suite_.kdf().hash_size(), 0x01);
    EXPECT_TRUE(sign_group_info(suite_, info, members_[0].signature_seed.view()));
    auto group = PublicGroup::from_group_info(info, tree.to_nodes());
    EXPECT_TRUE(group) << group.error().message();
    group_.emplace(std::move(group).value());
  }

  const ProposalListRules rules_ = [] {
    ProposalListRules rules;
    rules.now = fixture::kNow;
    return rules;
  }();

  // A signed, tagged PublicMessage of the group's epoch carrying `body` from `sender`.
  PublicMessage message(const Sender& sender, ContentBody body, const TestMember& signer) const {
    // Only external and new member proposal senders sign without the group's context.
    const bool member =
        sender.sender_type() == SenderType::Member || sender.sender_type() == SenderType::NewMemberCommit;
    FramedContent framed{group_->group_id(), group_->epoch(), sender, {}, std::move(body)};
    auto content = sign_content(suite_, WireFormat::PublicMessage, std::move(framed), signer.signature_seed.view(),
                                member ? &group_->context() : nullptr);
    EXPECT_TRUE(content) << content.error().message();
    if (content->content.content_type() == ContentType::Commit) {
      // The tag is filler because checking it takes the epoch's confirmation key, which a follower
      // from outside does not have. It still matters: its length is checked and it goes into the
      // next interim transcript hash.
      content->auth.confirmation_tag = Bytes(suite_.kdf().hash_size(), 0x33);
    }
    // Likewise filler: the membership tag made with this key can be checked only by members.
    const Bytes membership_key(suite_.kdf().hash_size(), 0x44);
    auto protected_message =
        protect_public_message(suite_, std::move(*content), member ? &group_->context() : nullptr, membership_key);
    EXPECT_TRUE(protected_message) << protected_message.error().message();
    return std::move(protected_message).value();
  }

  // Receives a proposal as the non-member does and keeps it for a commit; returns its reference.
  Bytes receive_proposal(const Sender& sender, Proposal proposal, const TestMember& signer) {
    PublicMessage sent = message(sender, ContentBody{std::move(proposal)}, signer);
    const bool member = sender.sender_type() == SenderType::Member;
    // The key is looked up by the claimed sender, a leaf or an entry of external_senders. This has
    // to come first, because the next statement moves the content out of sent.
    const Bytes key = group_->sender_signature_key(sent.content).value();
    auto verified = verify_content(
        suite_, AuthenticatedContent{WireFormat::PublicMessage, std::move(sent.content), std::move(sent.auth)}, key,
        member ? &group_->context() : nullptr);
    EXPECT_TRUE(verified) << verified.error().message();
    return group_->store_proposal(*verified).value();
  }

  struct Sent {
    PublicMessage message;
    Bytes tree_hash;  // the committer's view of the new tree
  };

  // `committer` commits `items` with a fresh path, as its own client would.
  Sent commit(uint32_t committer, std::vector<ProposalOrRef> items, bool with_path = true) const {
    const Sender sender{MemberSender{LeafIndex(committer)}};
    std::vector<CommittedProposal> resolved;
    // A reference that is not in the store is left out of resolved but stays in the commit, so a
    // test can send one the group has never seen.
    for (const ProposalOrRef& item : items) {
      if (const auto* proposal = std::get_if<Proposal>(&item.value)) {
        resolved.push_back({*proposal, sender, false});
      } else if (const PendingProposal* pending = group_->pending_proposals().find(std::get<Bytes>(item.value))) {
        resolved.push_back({pending->proposal, pending->sender, true});
      }
    }
    Commit body{std::move(items), std::nullopt};
    Bytes hash;
    auto state = apply_proposals(*group_, sender, resolved, rules_);
    // A list that breaks a rule gives no state, and the commit is then sent without a path and
    // with an empty tree hash. That is how the refusal tests get their bad commits signed.
    if (state && with_path) {
      GroupContext provisional = state->context;
      // The path secrets are encrypted under the context of the epoch the commit leads to, so a
      // commit made in epoch 1 uses 2 here.
      provisional.epoch = Epoch(group_->epoch().value + 1);
      // state->added names the leaves that get no path secret from this path, since new members
      // receive theirs in a Welcome.
      PathRequest request{LeafIndex(committer), members_[committer].signature_seed.view(), provisional, state->added,
                          std::nullopt};
      auto created = create_update_path(state->tree, suite_, request);
      EXPECT_TRUE(created) << created.error().message();
      body.path = created->update_path;
      hash = created->tree_hash;
    }
    return {message(sender, ContentBody{std::move(body)}, members_[committer]), hash};
  }

  // Refused, as invalid unless `code` says which refusal it is, and the group unchanged.
  void expect_refused(const PublicMessage& sent, ErrorCode code = ErrorCode::Unspecified) {
    // The copy is compared as a whole, so a refusal that came after some field had changed would
    // fail here.
    const PublicGroup before = *group_;
    auto applied = group_->apply_public_commit(copy_of(sent), rules_);
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.error().code(), code) << applied.error().message();
    EXPECT_EQ(applied.error().kind(), kind_of(code)) << applied.error().message();
    EXPECT_TRUE(*group_ == before);
  }

  SuiteProvider suite_;
  TestMember service_;
  std::vector<TestMember> members_;
  std::vector<KeyPackage> key_packages_;
  std::optional<PublicGroup> group_;
};

TEST_P(PublicCommitTest, FollowsACommitByValueToTheCommittersTreeHash) {
  // Applying the commit replaces this hash, and the check below needs the old one.
  const Bytes interim = group_->interim_transcript_hash();
  const Sent sent =
      commit(0, {ProposalOrRef{Proposal{Add{key_packages_[3]}}}, ProposalOrRef{Proposal{Remove{LeafIndex(2)}}}});
  ASSERT_TRUE(group_->apply_public_commit(copy_of(sent.message), rules_));
  EXPECT_EQ(group_->epoch(), Epoch(2));
  EXPECT_EQ(group_->context().tree_hash, sent.tree_hash);
  // The comparison before ties the context to the committer's view, this one to the tree the group
  // really holds; a hash stored without its tree would pass only the former.
  EXPECT_EQ(group_->context().tree_hash, tree_hash(group_->tree(), suite_.kdf()).value());
  EXPECT_TRUE(*group_->tree().leaf_node(LeafIndex(2)) == key_packages_[3].leaf_node);
  PublicMessage sent_copy = copy_of(sent.message);
  const AuthenticatedContent authenticated{WireFormat::PublicMessage, std::move(sent_copy.content),
                                           std::move(sent_copy.auth)};
  // The chain runs from the old interim hash over the commit to the confirmed hash, and from that
  // with the new tag to the new interim hash. Building it by hand shows that the follower hashed
  // the same content it was sent.
  const Bytes confirmed = confirmed_transcript_hash(suite_.kdf(), interim, authenticated).value();
  EXPECT_EQ(group_->context().confirmed_transcript_hash, confirmed);
  EXPECT_EQ(group_->interim_transcript_hash(),
            mls::interim_transcript_hash(suite_.kdf(), confirmed, *sent.message.auth.confirmation_tag).value());

  // The next epoch goes on from there: bob commits an empty commit with a path.
  const Sent next = commit(1, {});
  ASSERT_TRUE(group_->apply_public_commit(copy_of(next.message), rules_));
  EXPECT_EQ(group_->epoch(), Epoch(3));
  EXPECT_EQ(group_->context().tree_hash, next.tree_hash);
}

TEST_P(PublicCommitTest, FollowsProposalsByReferenceIncludingTheExternalSenders) {
  LeafNode update = key_packages_[1].leaf_node;
  update.encryption_key = suite_.generate_key_pair().value().public_key;
  update.source = UpdateLeaf{};
  ASSERT_TRUE(sign_leaf_node(suite_, update, members_[1].signature_seed.view(), group_->group_id(), LeafIndex(1)));
  // Both proposals must be in the store before commit() runs, which finds them there by reference
  // and would otherwise build the path for a shorter list.
  const Bytes update_ref = receive_proposal(Sender{MemberSender{LeafIndex(1)}}, Proposal{Update{update}}, members_[1]);
  const Bytes remove_ref = receive_proposal(Sender{ExternalSenderIndex{0}}, Proposal{Remove{LeafIndex(2)}}, service_);

  const Sent sent = commit(0, {ProposalOrRef{update_ref}, ProposalOrRef{remove_ref}});
  ASSERT_TRUE(group_->apply_public_commit(copy_of(sent.message), rules_));
  EXPECT_EQ(group_->context().tree_hash, sent.tree_hash);
  EXPECT_EQ(group_->tree().members(), (std::vector<LeafIndex>{LeafIndex(0), LeafIndex(1)}));
  EXPECT_EQ(group_->tree().leaf_node(LeafIndex(1))->encryption_key, update.encryption_key);
  EXPECT_TRUE(group_->pending_proposals().empty()) << "a new epoch starts without pending proposals";
}

TEST_P(PublicCommitTest, RefusesHostileCommitsAndKeepsItsState) {
  LeafNode update = key_packages_[1].leaf_node;
  update.encryption_key = suite_.generate_key_pair().value().public_key;
  update.source = UpdateLeaf{};
  ASSERT_TRUE(sign_leaf_node(suite_, update, members_[1].signature_seed.view(), group_->group_id(), LeafIndex(1)));

  Sent forged = commit(0, {ProposalOrRef{Proposal{Remove{LeafIndex(2)}}}});
  forged.message.auth.signature.at(0) ^= 1;
  expect_refused(forged.message);  // signature is invalid

  Sent stale = commit(0, {});
  // The change also breaks the signature, so WrongEpoch shows that the epoch is looked at first.
  stale.message.content.epoch = Epoch(0);
  expect_refused(stale.message, ErrorCode::WrongEpoch);

  expect_refused(commit(0, {ProposalOrRef{Proposal{Update{update}}}}).message);               // only by reference
  expect_refused(commit(0, {ProposalOrRef{Proposal{Remove{LeafIndex(3)}}}}).message);         // which holds no member
  // commit() does not find this reference and makes a path for an empty list, so the commit is
  // complete apart from the unknown hash.
  expect_refused(commit(0, {ProposalOrRef{Bytes(suite_.kdf().hash_size(), 0x09)}}).message);  // not received
  expect_refused(commit(0, {ProposalOrRef{Proposal{Remove{LeafIndex(2)}}}}, false).message);  // lacks the path

  Sent untagged = commit(0, {});
  // The commit's signature does not cover the tag, so it stays valid and the length is the only
  // fault.
  untagged.message.auth.confirmation_tag->pop_back();
  expect_refused(untagged.message);  // confirmation tag

  const Sent genuine = commit(0, {});
  // The same message is good once: it moves the group from epoch 1 to 2, and the replay still
  // names epoch 1. That it is accepted also shows the refusals above left the group usable.
  ASSERT_TRUE(group_->apply_public_commit(copy_of(genuine.message), rules_));
  expect_refused(genuine.message, ErrorCode::WrongEpoch);
}

// A committer may not take over another member's signature key with its path's new leaf: two
// leaves would then speak for one signer.
TEST_P(PublicCommitTest, RefusesAPathLeafWithAnotherMembersSignatureKey) {
  const Sender bob{MemberSender{LeafIndex(1)}};
  auto state = apply_proposals(*group_, bob, {}, rules_);
  ASSERT_TRUE(state) << state.error().message();
  GroupContext provisional = state->context;
  provisional.epoch = Epoch(group_->epoch().value + 1);
  LeafNode alice_leaf = key_packages_[0].leaf_node;
  // Signed with alice's seed, the leaf's own signature holds under the key it shows, and bob's
  // seed signs the message itself. That leaves the shared key as the reason to refuse. commit()
  // cannot be used, as it never passes a leaf of the test's choice.
  PathRequest request{LeafIndex(1), members_[0].signature_seed.view(), provisional, {}, alice_leaf};
  auto created = create_update_path(state->tree, suite_, request);
  ASSERT_TRUE(created) << created.error().message();
  Commit body{{}, created->update_path};
  expect_refused(message(bob, ContentBody{std::move(body)}, members_[1]));  // signature key of leaf 0
}

TEST_P(PublicCommitTest, FollowsAnExternalCommitThatReplacesTheJoinersOldLeaf) {
  // Carol rejoins with a new leaf and removes her old one at leaf 2.
  const Sender joiner{NewMemberCommitSender{}};
  const TestMember& carol = members_[2];
  // The new leaf carries carol's existing signature key, so it can only go in once her old leaf is
  // out: two leaves may not share one.
  const LeafNode new_leaf = fixture::make_key_package(suite_, carol).key_package.leaf_node;
  const ExternalInit init{Bytes(suite_.hpke_encapsulation_size(), 0x42)};
  std::vector<CommittedProposal> resolved = {{Proposal{init}, joiner, false},
                                             {Proposal{Remove{LeafIndex(2)}}, joiner, false}};
  auto state = apply_proposals(*group_, joiner, resolved, rules_);
  ASSERT_TRUE(state) << state.error().message();
  // The joiner is not among the Adds, so it puts itself into the provisional tree. That must
  // follow the Remove, which blanks leaf 2, and precede the path, which starts at that leaf.
  const LeafIndex own = state->tree.add_leaf(new_leaf).value();
  EXPECT_EQ(own, LeafIndex(2)) << "the joiner takes the leftmost blank leaf";
  GroupContext provisional = state->context;
  provisional.epoch = Epoch(group_->epoch().value + 1);
  auto created = create_update_path(state->tree, suite_,
                                    PathRequest{own, carol.signature_seed.view(), provisional, {}, std::nullopt});
  ASSERT_TRUE(created) << created.error().message();
  // The same proposals in the same order as in resolved, because the receiver builds its own list
  // from the commit and must end at the same tree.
  Commit body{{ProposalOrRef{Proposal{init}}, ProposalOrRef{Proposal{Remove{LeafIndex(2)}}}}, created->update_path};
  const PublicMessage sent = message(joiner, ContentBody{std::move(body)}, carol);

  auto applied = group_->apply_public_commit(copy_of(sent), rules_);
  ASSERT_TRUE(applied) << applied.error().message();
  EXPECT_EQ(group_->context().tree_hash, created->tree_hash);
  EXPECT_EQ(group_->tree().leaf_node(LeafIndex(2))->signature_key, carol.signature_key);
  EXPECT_EQ(group_->tree().members().size(), 3u);
}

TEST_P(PublicCommitTest, RefusesAnExternalCommitRemovingSomeoneElse) {
  // Dave joins from outside and tries to remove carol on the way in.
  const Sender joiner{NewMemberCommitSender{}};
  const TestMember& dave = members_[3];
  const ExternalInit init{Bytes(suite_.hpke_encapsulation_size(), 0x42)};
  std::vector<CommittedProposal> resolved = {{Proposal{init}, joiner, false},
                                             {Proposal{Remove{LeafIndex(2)}}, joiner, false}};
  // The proposal rules accept this list, as at this point nothing tells who the joiner is. That
  // shows only in the path's leaf, so the refusal has to come from apply_public_commit.
  auto state = apply_proposals(*group_, joiner, resolved, rules_);
  ASSERT_TRUE(state) << state.error().message();
  const LeafIndex own = state->tree.add_leaf(key_packages_[3].leaf_node).value();
  GroupContext provisional = state->context;
  provisional.epoch = Epoch(group_->epoch().value + 1);
  auto created = create_update_path(state->tree, suite_,
                                    PathRequest{own, dave.signature_seed.view(), provisional, {}, std::nullopt});
  ASSERT_TRUE(created) << created.error().message();
  Commit body{{ProposalOrRef{Proposal{init}}, ProposalOrRef{Proposal{Remove{LeafIndex(2)}}}}, created->update_path};
  expect_refused(message(joiner, ContentBody{std::move(body)}, dave), ErrorCode::ExternalRemovesOtherClient);
}

INSTANTIATE_TEST_SUITE_P(Suites, PublicCommitTest, ::testing::Values(fixture::kClassic, fixture::kPostQuantum),
                         fixture::suite_name);

}  // namespace
}  // namespace corvane::mls
