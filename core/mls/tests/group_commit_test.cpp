// A member's own commits: adding members by Welcome, removing them, committing pending proposals
// by reference; staging, merging and clearing; a non-member following each commit; and the
// refusals that must leave the group as it was.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "mls/group/group.h"
#include "mls/keypackages/key_package_store.h"
#include "mls/protection/content_auth.h"
#include "mls/protection/group_info_auth.h"
#include "mls/tests/member_fixture.h"
#include "mls/tests/member_group_fixture.h"
#include "mls/treekem/private_tree.h"

namespace corvane::mls {
namespace {

using fixture::TestMember;
using group_fixture::adding;
using group_fixture::create_group;
using group_fixture::exported;
using group_fixture::observer_of;
using group_fixture::open_for;
using group_fixture::removing;
using group_fixture::rules_at;

// The staged commit; a test that finds none fails with the exception.
const StagedCommit& staged_of(const Group& group) {
  // The reference points at the commit the group itself holds, so it must not be used after a
  // merge, a clear or another commit. It throws because ASSERT cannot be used in a function that
  // returns a value.
  const StagedCommit* staged = group.pending_commit();
  if (staged == nullptr) throw std::runtime_error("no commit is staged");
  return *staged;
}

// Runs each test for one cipher suite, with alice as the creator at leaf 0 and key packages ready
// for the members she may add. The service identity is passed to create_group and takes no leaf in
// these tests.
class GroupCommitTest : public ::testing::TestWithParam<CipherSuite> {
 protected:
  // The order fixes the indexes used throughout: bundle 0 is bob, 1 is carol and 2 is dave.
  // Bundles 0 and 1 added together to a new group land on leaves 1 and 2.
  GroupCommitTest() {
    for (const TestMember* member : {&bob_, &carol_, &dave_}) {
      bundles_.push_back(fixture::make_key_package(suite_, *member));
    }
  }

  const KeyPackage& key_package(size_t i) const { return bundles_.at(i).key_package; }

  // Alice's group with bob and carol added (leaves 1 and 2), merged.
  Group group_of_three() const {
    // The group returned is at epoch 1. Failures are reported with EXPECT because ASSERT cannot
    // return a Group.
    Group group = create_group(suite_, alice_, service_);
    auto messages = group.commit(adding({key_package(0), key_package(1)}), seed());
    EXPECT_TRUE(messages) << messages.error().message();
    EXPECT_TRUE(group.merge_pending_commit());
    return group;
  }

  // A view into alice_, valid as long as the fixture lives.
  ByteView seed() const { return alice_.signature_seed.view(); }

  // Members are initialised in the order they are declared, and the constructor body uses the
  // suite and the members to fill bundles_.
  const SuiteProvider suite_ = fixture::provider(GetParam());
  const TestMember alice_ = fixture::make_member("alice");
  const TestMember bob_ = fixture::make_member("bob");
  const TestMember carol_ = fixture::make_member("carol");
  const TestMember dave_ = fixture::make_member("dave");
  const TestMember service_ = fixture::make_member("service");
  std::vector<KeyPackageBundle> bundles_;
};

TEST_P(GroupCommitTest, AddsTwoMembersWhoJoinTheSameEpochByWelcome) {
  Group group = create_group(suite_, alice_, service_);
  // The observer is taken at epoch 0, before the commit, so that it can apply that commit at the
  // end and be compared.
  PublicGroup observer = observer_of(group, alice_);
  CommitRequest request = adding({key_package(0), key_package(1)});
  request.ratchet_tree_in_welcome = true;
  auto messages = group.commit(request, seed());
  ASSERT_TRUE(messages) << messages.error().message();

  // Staged, not yet merged.
  const StagedCommit& staged = staged_of(group);
  // A commit changes nothing in the group until it is merged: the group stays at epoch 0 while the
  // staged commit already describes epoch 1.
  EXPECT_EQ(group.epoch(), Epoch(0));
  EXPECT_EQ(staged.epoch(), Epoch(1));
  // Alice holds leaf 0, so the two Adds take the next free leaves in the order they were
  // requested.
  EXPECT_EQ(staged.added_leaves(), (std::vector<LeafIndex>{LeafIndex(1), LeafIndex(2)}));
  EXPECT_EQ(staged.committer_leaf(), LeafIndex(0));
  EXPECT_EQ(staged.proposals().size(), 2u);
  // The commit carries an update path although it only adds members, so the committer's own leaf
  // is replaced too, with Commit as its source.
  ASSERT_TRUE(staged.path_leaf());
  EXPECT_EQ(staged.path_leaf()->leaf_node_source(), LeafNodeSource::Commit);
  EXPECT_FALSE(staged.removes_self());
  // Exported before the merge and compared with the group's export afterwards, so the staged epoch
  // must hold the very secrets that the merge installs. The label, context and length have to be
  // those that exported() uses.
  const Bytes staged_export = staged.export_secret("room key", Bytes{7}, 32).value().expose();
  ASSERT_TRUE(std::holds_alternative<PublicMessage>(messages->commit.body));
  const PublicMessage& commit = std::get<PublicMessage>(messages->commit.body);
  EXPECT_TRUE(commit.membership_tag);
  ASSERT_TRUE(std::get<Commit>(commit.content.content.value).path);

  ASSERT_TRUE(group.merge_pending_commit());
  EXPECT_EQ(group.pending_commit(), nullptr);
  EXPECT_EQ(group.epoch(), Epoch(1));
  EXPECT_EQ(exported(group), staged_export);
  ASSERT_EQ(group.members().size(), 3u);
  EXPECT_EQ(group.members()[1].credential, bob_.credential);
  EXPECT_EQ(group.members()[2].credential, carol_.credential);

  // Each new member opens the Welcome and reaches the committer's epoch.
  ASSERT_TRUE(messages->welcome);
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    auto joined = open_for(suite_, *messages->welcome, bundles_[i], group.ratchet_tree());
    ASSERT_TRUE(joined) << joined.error().message();
    EXPECT_EQ(joined->epoch.group_info.group_context, group.context());
    // The joiner and the committer reach this value by different routes, one from the Welcome and
    // one from the commit, so equal values show that their key schedules agree.
    EXPECT_EQ(joined->epoch.keys.secrets.epoch_authenticator.expose(), crypto::to_bytes(group.epoch_authenticator()));
    EXPECT_EQ(group_fixture::exported(suite_, joined->epoch.keys), exported(group));
    EXPECT_EQ(joined->epoch.interim_transcript_hash, group.public_group().interim_transcript_hash());
    auto tree = read_extension<RatchetTreeNodes>(joined->epoch.group_info.extensions).value();
    ASSERT_TRUE(tree);
    // The tree was asked for in the request, so the Welcome's GroupInfo must carry it exactly as
    // the group has it after the merge.
    EXPECT_EQ(*tree, group.ratchet_tree());

    // The path secret gives the new member the committer's keys above it.
    ASSERT_TRUE(joined->secrets.path_secret);
    // Joiner i sits at leaf i + 1. Its private key is cloned so that the bundle keeps its own
    // copy.
    PrivateTree keys(LeafIndex(static_cast<uint32_t>(i + 1)), bundles_[i].encryption_private_key.clone());
    // The path secret belongs to the lowest node that the joiner and the committer at leaf 0
    // share, and the keys above follow from it. With leaf n at node 2n, bob at leaf 1 starts from
    // node 1, and carol at leaf 2 starts from the root, node 3.
    EXPECT_TRUE(keys.add_path_from(group.public_group().tree(), suite_, LeafIndex(0),
                                   joined->secrets.path_secret->path_secret.view()));
    EXPECT_FALSE(keys.parent_nodes().empty());

    // The posted GroupInfo carries the external_pub of the epoch's external_secret, and no tree.
    const GroupInfo& info = std::get<GroupInfo>(messages->group_info.body);
    EXPECT_TRUE(verify_group_info_signature(suite_, info, alice_.signature_key));
    EXPECT_EQ(info.group_context, group.context());
    const auto pub = read_extension<ExternalPub>(info.extensions).value();
    ASSERT_TRUE(pub);
    EXPECT_EQ(pub->external_pub,
              external_key_pair(suite_, joined->epoch.keys.secrets.external_secret.view()).value().public_key);
    EXPECT_FALSE(read_extension<RatchetTreeNodes>(info.extensions).value());
    // This GroupInfo has no tree, so the tree is passed beside it. The result must equal the
    // member's whole public state, not just its context.
    auto imported = PublicGroup::from_group_info(info, group.ratchet_tree());
    ASSERT_TRUE(imported) << imported.error().message();
    EXPECT_EQ(*imported, group.public_group());
  }

  // The non-member view follows the commit to the same state.
  ASSERT_TRUE(observer.apply_public_commit(group_fixture::public_message(messages->commit), rules_at(fixture::kNow)));
  EXPECT_EQ(observer.context(), group.context());
  EXPECT_EQ(observer, group.public_group());
}

TEST_P(GroupCommitTest, WelcomeWithoutTheTreeLeavesItOut) {
  Group group = create_group(suite_, alice_, service_);
  // The request leaves ratchet_tree_in_welcome at its default, so the joiner has to be given the
  // tree separately, as open_for does here. The external public key is in the Welcome's GroupInfo
  // all the same.
  auto messages = group.commit(adding({key_package(0)}), seed());
  ASSERT_TRUE(messages) << messages.error().message();
  ASSERT_TRUE(group.merge_pending_commit());
  auto joined = open_for(suite_, *messages->welcome, bundles_[0], group.ratchet_tree());
  ASSERT_TRUE(joined) << joined.error().message();
  EXPECT_FALSE(read_extension<RatchetTreeNodes>(joined->epoch.group_info.extensions).value());
  EXPECT_TRUE(read_extension<ExternalPub>(joined->epoch.group_info.extensions).value());
}

TEST_P(GroupCommitTest, ClearingKeepsTheEpochAndANewCommitReplacesTheStagedOne) {
  Group group = create_group(suite_, alice_, service_);
  // The export and the public state are both recorded, so a change to the secrets or to the public
  // side would show after the clear.
  const Bytes before = exported(group);
  const PublicGroup state = group.public_group();
  ASSERT_TRUE(group.commit(adding({key_package(0)}), seed()));
  group.clear_pending_commit();
  EXPECT_EQ(group.pending_commit(), nullptr);
  EXPECT_EQ(group.epoch(), Epoch(0));
  EXPECT_EQ(exported(group), before);
  EXPECT_EQ(group.public_group(), state);
  // With nothing staged there is nothing to merge, and the call reports failure.
  EXPECT_FALSE(group.merge_pending_commit());

  ASSERT_TRUE(group.commit(adding({key_package(0)}), seed()));
  // Both commits start from epoch 0, and the second takes the place of the first. After the merge
  // the group therefore has two members, alice and carol, and bob was never added.
  ASSERT_TRUE(group.commit(adding({key_package(1)}), seed()));
  ASSERT_TRUE(group.merge_pending_commit());
  ASSERT_EQ(group.members().size(), 2u);
  EXPECT_EQ(group.members()[1].credential, carol_.credential);
}

TEST_P(GroupCommitTest, RemovesAMemberAndTheObserverFollows) {
  Group group = group_of_three();
  // Taken at epoch 1, the epoch in which the removal is committed.
  PublicGroup observer = observer_of(group, alice_);
  const Bytes before = exported(group);
  auto messages = group.commit(removing({LeafIndex(1)}), seed());
  ASSERT_TRUE(messages) << messages.error().message();
  // A Welcome is produced for added members, and this commit adds none.
  EXPECT_FALSE(messages->welcome);
  ASSERT_EQ(staged_of(group).proposals().size(), 1u);
  EXPECT_TRUE(std::holds_alternative<Remove>(staged_of(group).proposals()[0].proposal.value));
  ASSERT_TRUE(group.merge_pending_commit());
  EXPECT_EQ(group.epoch(), Epoch(2));
  // The removal must lead to a new epoch secret, or the removed member could still compute what
  // the group exports.
  EXPECT_NE(exported(group), before);
  ASSERT_EQ(group.members().size(), 2u);
  EXPECT_EQ(group.members()[0].leaf, LeafIndex(0));
  // Removing bob leaves leaf 1 blank and moves nobody. Carol is now second in the list but keeps
  // leaf 2, so a position in members() is not a leaf index.
  EXPECT_EQ(group.members()[1].leaf, LeafIndex(2));

  ASSERT_TRUE(observer.apply_public_commit(group_fixture::public_message(messages->commit), rules_at(fixture::kNow)));
  EXPECT_EQ(observer, group.public_group());

  // The freed leaf is the next Add's.
  ASSERT_TRUE(group.commit(adding({key_package(2)}), seed()));
  EXPECT_EQ(staged_of(group).added_leaves(), std::vector<LeafIndex>{LeafIndex(1)});
}

TEST_P(GroupCommitTest, CommitsPendingProposalsByReference) {
  Group group = group_of_three();
  PublicGroup observer = observer_of(group, alice_);
  // Proposing also keeps the proposal in the group's own pending store, which is why two entries
  // are counted below before anything is committed.
  auto add = group.propose_add(group_fixture::valid(key_package(2)), seed());
  ASSERT_TRUE(add) << add.error().message();
  auto remove = group.propose_remove(LeafIndex(1), seed());
  ASSERT_TRUE(remove) << remove.error().message();
  ASSERT_EQ(group.public_group().pending_proposals().size(), 2u);
  for (const MlsMessage* message : {&*add, &*remove}) {
    const auto& proposal = std::get<PublicMessage>(message->body);
    EXPECT_TRUE(proposal.membership_tag);
    // The sender is named by leaf index, and alice created the group at leaf 0.
    EXPECT_EQ(proposal.content.sender, (Sender{MemberSender{LeafIndex(0)}}));
    EXPECT_EQ(proposal.content.epoch, group.epoch());
  }

  // The same Remove asked again in the request is carried once, by reference.
  auto messages = group.commit(removing({LeafIndex(1)}), seed());
  ASSERT_TRUE(messages) << messages.error().message();
  const StagedCommit& staged = staged_of(group);
  ASSERT_EQ(staged.proposals().size(), 2u);
  for (const CommittedProposal& item : staged.proposals()) EXPECT_TRUE(item.by_reference);
  // In the Commit each entry holds either a whole proposal or the ref of one sent earlier. Reading
  // it as Bytes below checks that it is a ref.
  const Commit& commit = std::get<Commit>(std::get<PublicMessage>(messages->commit.body).content.content.value);
  ASSERT_EQ(commit.proposals.size(), 2u);
  // The refs follow the order of the pending store. This is checked before the merge, which
  // empties that store.
  EXPECT_EQ(std::get<Bytes>(commit.proposals[0].value), group.public_group().pending_proposals().all()[0].ref);
  // Removes take effect before Adds, whatever order they were proposed in. The Add came first
  // here, yet dave gets leaf 1, which the Remove of bob has just freed.
  EXPECT_EQ(staged.added_leaves(), std::vector<LeafIndex>{LeafIndex(1)});
  ASSERT_TRUE(messages->welcome);

  // The observer knows the proposals from their messages.
  for (const MlsMessage* message : {&*add, &*remove}) {
    // The observer is given the proposals as a server would receive them: it rebuilds the signed
    // content from each public message, verifies it, and stores it under a ref.
    auto content = AuthenticatedContent{WireFormat::PublicMessage, group_fixture::public_message(*message).content,
                                        group_fixture::public_message(*message).auth};
    // A member's signature also covers the group context, so the observer's context must be that
    // of the epoch in which the proposal was sent.
    auto verified = verify_content(suite_, std::move(content), alice_.signature_key, &observer.context());
    ASSERT_TRUE(verified) << verified.error().message();
    // This has to happen before the commit is applied, since the commit names the proposals by ref
    // alone and the observer must find them in its store.
    ASSERT_TRUE(observer.store_proposal(*verified));
  }
  ASSERT_TRUE(group.merge_pending_commit());
  EXPECT_TRUE(group.public_group().pending_proposals().empty());
  ASSERT_TRUE(observer.apply_public_commit(group_fixture::public_message(messages->commit), rules_at(fixture::kNow)));
  EXPECT_EQ(observer, group.public_group());
  // Bob left and dave joined, so the count is still three and it is the credential at position 1
  // that shows the change.
  ASSERT_EQ(group.members().size(), 3u);
  EXPECT_EQ(group.members()[1].credential, dave_.credential);
  auto joined = open_for(suite_, *messages->welcome, bundles_[2], group.ratchet_tree());
  ASSERT_TRUE(joined) << joined.error().message();
  EXPECT_EQ(group_fixture::exported(suite_, joined->epoch.keys), exported(group));
}

TEST_P(GroupCommitTest, DroppedPendingProposalsAreNotCommitted) {
  Group group = group_of_three();
  ASSERT_TRUE(group.propose_remove(LeafIndex(2), seed()));
  // The ref is copied, because removing the proposal also removes the stored ref it came from.
  const Bytes ref = group.public_group().pending_proposals().all().at(0).ref;
  EXPECT_TRUE(group.remove_pending_proposal(ref));
  // A ref that is no longer stored is reported as false, so removing it twice does no harm.
  EXPECT_FALSE(group.remove_pending_proposal(ref));
  // An empty request commits whatever is pending. With the Remove dropped, that is a commit with
  // no proposals, which still merges and keeps all three members.
  ASSERT_TRUE(group.commit(CommitRequest{}, seed()));
  EXPECT_TRUE(staged_of(group).proposals().empty());
  ASSERT_TRUE(group.merge_pending_commit());
  EXPECT_EQ(group.members().size(), 3u);
}

// A validated key package still has to fit the group it joins: one that lacks a capability the
// group requires (it was validated without the group's extensions) is refused by a commit and by a
// proposal, and nothing changes.
TEST_P(GroupCommitTest, AValidKeyPackageMustMeetTheGroupsRequiredCapabilities) {
  constexpr auto kRequired = static_cast<ExtensionType>(0xff00);
  MemberIdentity identity{alice_.credential, default_capabilities(), {}};
  // The creator must support the extension that its own group requires. Bob's key package was made
  // without it, so he falls short of the requirement.
  identity.capabilities.extensions.push_back(kRequired);
  auto created = Group::create(suite_, Bytes{0x71}, identity, key_package_lifetime(fixture::kNow), seed(),
                               {make_extension(RequiredCapabilities{{kRequired}, {}, {}}).value()});
  ASSERT_TRUE(created) << created.error().message();
  // A reference into the result, which has to stay alive for the rest of the test.
  Group& group = *created;
  const PublicGroup before = group.public_group();

  EXPECT_FALSE(group.commit(adding({key_package(0)}), seed()));
  EXPECT_EQ(group.pending_commit(), nullptr);
  // The package has already passed validation by itself, so the refusal comes from comparing it
  // with this group.
  EXPECT_FALSE(group.propose_add(group_fixture::valid(key_package(0)), seed()));
  EXPECT_EQ(group.public_group(), before);
}

TEST_P(GroupCommitTest, RefusalsLeaveTheGroupAsItWas) {
  Group group = group_of_three();
  // Dave's Add stays pending through the cases below, so each commit would include it, and the
  // state compared after each refusal holds a stored proposal that must survive.
  ASSERT_TRUE(group.propose_add(group_fixture::valid(key_package(2)), seed()));
  const PublicGroup state = group.public_group();
  const Bytes secret = exported(group);

  KeyPackage bad_signature = key_package(2);
  // Flipping one bit keeps the signature's length, so it is refused for its value and not for its
  // size.
  bad_signature.signature.back() ^= 0x01;
  // Whichever suite the test runs with, this picks the other one.
  const SuiteProvider other_suite =
      fixture::provider(GetParam() == fixture::kClassic ? fixture::kPostQuantum : fixture::kClassic);
  const TestMember erin = fixture::make_member("erin");
  const KeyPackage other_suite_package = fixture::make_key_package(other_suite, erin).key_package;
  const KeyPackage fresh = fixture::make_key_package(suite_, erin).key_package;
  // One past the last valid second, the earliest time at which such a key package has expired.
  const uint64_t expired = key_package_lifetime(fixture::kNow).not_after + 1;

  CommitRequest expired_request = adding({fresh});
  expired_request.rules = rules_at(expired);
  CommitRequest long_lived = adding({fresh});
  long_lived.rules.max_lifetime = 60;

  // Each case has one reason to be refused. Three members need a tree of four leaves, so leaf 3 is
  // inside the tree but blank, since dave is only proposed, while leaf 9 is outside it. Key
  // package 0 is bob's, who is already a member. Bob's seed does not match the signature key in
  // alice's leaf.
  const struct {
    const char* name;
    CommitRequest request;
    Bytes seed;
  } cases[] = {
      {"a pending key package expired since it was proposed", expired_request, alice_.signature_seed.expose()},
      {"a pending key package living longer than allowed", long_lived, alice_.signature_seed.expose()},
      {"a key package of another suite", adding({other_suite_package}), alice_.signature_seed.expose()},
      {"a member's key package added twice", adding({key_package(0)}), alice_.signature_seed.expose()},
      {"removing a blank leaf", removing({LeafIndex(3)}), alice_.signature_seed.expose()},
      {"removing a leaf outside the tree", removing({LeafIndex(9)}), alice_.signature_seed.expose()},
      {"removing the committer", removing({LeafIndex(0)}), alice_.signature_seed.expose()},
      {"removing one leaf twice", removing({LeafIndex(1), LeafIndex(1)}), alice_.signature_seed.expose()},
      {"another member's signature key", CommitRequest{}, bob_.signature_seed.expose()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto messages = group.commit(c.request, c.seed);
    EXPECT_FALSE(messages);
    // A refusal must leave no half-made commit behind, as a later merge would then install it.
    EXPECT_EQ(group.pending_commit(), nullptr);
    EXPECT_EQ(group.public_group(), state);
    // The public state does not show the secrets, so the export is compared as well.
    EXPECT_EQ(exported(group), secret);
  }

  // A key package with a bad signature cannot be added at all: it never becomes a ValidKeyPackage.
  EXPECT_FALSE(validate_key_package(suite_, KeyPackageIn(bad_signature), KeyPackageRules{fixture::kNow, {}, {}}));
  // A proposal of a key package of another suite or a blank leaf is refused before it is sent or kept.
  EXPECT_FALSE(group.propose_add(group_fixture::valid(other_suite_package), seed()));
  EXPECT_FALSE(group.propose_remove(LeafIndex(3), seed()));
  // A proposal must be signed with the key in the proposer's own leaf, just like a commit.
  EXPECT_FALSE(group.propose_remove(LeafIndex(1), bob_.signature_seed.view()));
  EXPECT_EQ(group.public_group(), state);

  // A pending proposal that removes the committer cannot be committed by it.
  ASSERT_TRUE(group.propose_remove(LeafIndex(0), seed()));
  const PublicGroup with_own_remove = group.public_group();
  EXPECT_FALSE(group.commit(CommitRequest{}, seed()));
  EXPECT_EQ(group.pending_commit(), nullptr);
  EXPECT_EQ(group.public_group(), with_own_remove);
}

// Commits from a member that joined by Welcome (not at leaf 0, its path keys from the Welcome),
// processed by the others: every device and the non-member view stay in the same epoch.
TEST_P(GroupCommitTest, AJoinedMembersCommitIsFollowedByTheOthers) {
  Group alice = create_group(suite_, alice_, service_);
  auto added = alice.commit(adding({key_package(0), key_package(1)}), seed());
  ASSERT_TRUE(added) << added.error().message();
  ASSERT_TRUE(alice.merge_pending_commit());
  std::vector<Group> joined;
  for (size_t i = 0; i < 2; ++i) {
    // Each joiner has its own storage, as on a separate device. The key package goes in first,
    // since joining looks up there the private keys that open the Welcome.
    Storage storage;
    ASSERT_TRUE(put_key_package(storage, suite_, bundles_[i]));
    // The tree is passed beside the Welcome because the request did not ask for it to be included.
    auto group = Group::join_welcome(storage, std::get<Welcome>(group_fixture::sent(*added->welcome).body),
                                     WelcomeJoin{alice.ratchet_tree(), {}});
    ASSERT_TRUE(group) << group.error().message();
    joined.push_back(std::move(*group));
  }
  // These references are taken after the loop, as growing the vector could move its groups and
  // leave earlier references dangling.
  Group& bob = joined[0];
  Group& carol = joined[1];
  EXPECT_EQ(bob.own_leaf(), LeafIndex(1));
  // Taken after the first merge, so the observer starts in the epoch that bob and carol joined.
  PublicGroup observer = observer_of(alice, alice_);
  ProcessRules process_rules;
  process_rules.proposal_rules = rules_at(fixture::kNow);

  // Bob commits a path only, then removes carol; the others process each commit.
  const CommitRequest requests[] = {CommitRequest{}, removing({LeafIndex(2)})};
  for (const CommitRequest& request : requests) {
    auto messages = bob.commit(request, bob_.signature_seed.view());
    ASSERT_TRUE(messages) << messages.error().message();
    // Bob's export from the staged commit is kept for comparison, since the merge uses up that
    // commit.
    const Bytes staged_export = staged_of(bob).export_secret("room key", Bytes{7}, 32).value().expose();
    ASSERT_TRUE(bob.merge_pending_commit());
    EXPECT_EQ(exported(bob), staged_export);
    std::vector<Group*> followers{&alice};
    // The second request removes carol, who cannot enter the epoch that follows, so she processes
    // only the first commit.
    if (request.removes.empty()) followers.push_back(&carol);
    for (Group* follower : followers) {
      // Processing only stages the commit. The follower's epoch changes with the merge below,
      // which takes the staged commit out of the result.
      auto processed = follower->process(group_fixture::sent(messages->commit), process_rules);
      ASSERT_TRUE(processed) << processed.error().message();
      ASSERT_TRUE(std::holds_alternative<StagedCommit>(*processed));
      ASSERT_TRUE(follower->merge(std::get<StagedCommit>(std::move(*processed))));
      // Equal exports show that the secrets agree, and the next line does the same for the public
      // state.
      EXPECT_EQ(exported(*follower), exported(bob));
      EXPECT_EQ(follower->public_group(), bob.public_group());
    }
    ASSERT_TRUE(observer.apply_public_commit(group_fixture::public_message(messages->commit), rules_at(fixture::kNow)));
    EXPECT_EQ(observer, bob.public_group());
  }
  // Alice and bob remain after carol's removal.
  EXPECT_EQ(bob.members().size(), 2u);
}

TEST(GroupMessageEpoch, ReadsTheEpochOfHandshakeMessagesOnly) {
  PublicMessage public_message;
  public_message.content.epoch = Epoch(4);
  public_message.content.content.value = Proposal{Remove{LeafIndex(1)}};
  PrivateMessage private_message;
  // The epoch of a PrivateMessage is outside its encrypted part, so it can be read without any
  // keys.
  private_message.epoch = Epoch(9);
  EXPECT_EQ(Group::message_epoch(MlsMessage{std::move(public_message)}), Epoch(4));
  EXPECT_EQ(Group::message_epoch(MlsMessage{std::move(private_message)}), Epoch(9));
  EXPECT_EQ(Group::message_epoch(MlsMessage{Welcome{}}), std::nullopt);
  // A GroupInfo has an epoch inside its group context, but it is not a message sent within an
  // epoch, so no value is given for it or for a Welcome.
  EXPECT_EQ(Group::message_epoch(MlsMessage{GroupInfo{}}), std::nullopt);
}

// Runs each TEST_P above once per suite, so a classic and a post-quantum suite are held to the
// same behaviour. Tests written with plain TEST run once.
INSTANTIATE_TEST_SUITE_P(Suites, GroupCommitTest, ::testing::Values(fixture::kClassic, fixture::kPostQuantum),
                         fixture::suite_name);

}  // namespace
}  // namespace corvane::mls
