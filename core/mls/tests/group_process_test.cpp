// Members processing each other's proposals and commits on both suites: commits with and without a
// path, sent as PublicMessage or PrivateMessage, proposals by reference from members and from the
// group's external sender, Updates, a member's own removal, and hostile commits that must be
// refused without changing the group.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "mls/codec/codec.h"
#include "mls/codec/fields.h"
#include "mls/group/group.h"
#include "mls/group/group_epoch.h"
#include "mls/keypackages/key_package_store.h"
#include "mls/keypackages/leaf_node_validation.h"
#include "mls/messages/mls_message.h"
#include "mls/protection/content_auth.h"
#include "mls/protection/private_message_protection.h"
#include "mls/protection/public_message_protection.h"
#include "mls/publicgroup/proposal_apply.h"
#include "mls/tests/group_internals.h"
#include "mls/tests/member_fixture.h"
#include "mls/tests/member_group_fixture.h"
#include "mls/tree/tree_hash.h"

namespace corvane::mls {
namespace {

using fixture::kNow;
using fixture::TestMember;

// All exports share one label, an empty context and a length of 32, so two results differ only if
// the epochs behind them differ.
constexpr std::string_view kExporterLabel = "process test";

using internals::EpochInternals;

// A fresh copy of a message (messages are move-only), through its encoding.
MlsMessage copy_of(const MlsMessage& message) {
  // Going through the wire form also means that the copy holds just what a receiver would get,
  // with nothing carried over from the sender's objects.
  const Bytes bytes = encode_bytes(message).value();
  return decode_mls_message(bytes).value();
}

// The result refers into the message, so edits made through it change the message itself. The body
// must be a PublicMessage; std::get throws on another alternative.
PublicMessage& public_of(MlsMessage& message) { return std::get<PublicMessage>(message.body); }

// The helpers split a commit into its two sides. commit() moves the sender to the next epoch at
// once, staged() and process_and_merge() bring the others after it, and expect_same_epoch()
// compares the results. Anything signed or tagged for the old epoch must therefore use a group
// that has not merged yet.
class GroupProcess : public ::testing::TestWithParam<CipherSuite> {
 protected:
  const SuiteProvider suite_ = fixture::provider(GetParam());
  const TestMember service_ = fixture::make_member("service");
  const TestMember alice_ = fixture::make_member("alice");
  const TestMember bob_ = fixture::make_member("bob");
  const TestMember carol_ = fixture::make_member("carol");
  const TestMember dave_ = fixture::make_member("dave");

  // Time is fixed at kNow, the instant from which create() also derives the creator's lifetime, so
  // validity checks do not depend on the clock of the machine running the test.
  static ProcessRules rules() {
    ProcessRules out;
    out.proposal_rules.now = kNow;
    return out;
  }

  Group create(const TestMember& creator) const {
    // The service is the sole entry of the external senders list and so has index 0. The external
    // proposal test relies on this: index 0 is accepted and index 1 names nobody.
    ExternalSenders senders{{ExternalSender{service_.signature_key, service_.credential}}};
    MemberIdentity identity;
    identity.credential = creator.credential;
    auto group = Group::create(suite_, Bytes{0x70, 0x72, 0x6f, 0x63}, identity, key_package_lifetime(kNow),
                               creator.signature_seed.view(), {make_extension(senders).value()});
    EXPECT_TRUE(group) << group.error().message();
    return std::move(group.value());
  }

  // The joiner's side of a Welcome made for `bundle`.
  Group join(const KeyPackageBundle& bundle, const CommitMessages& messages) const {
    // The storage lasts only for this call. It holds the one bundle the Welcome was made for, and
    // the returned group is used without it afterwards.
    Storage storage;
    EXPECT_TRUE(put_key_package(storage, suite_, bundle));
    EXPECT_TRUE(messages.welcome.has_value());
    // No tree is handed in, which works because commit() always asks for the tree to be put in the
    // Welcome.
    auto joined = Group::join_welcome(storage, std::get<Welcome>(messages.welcome->body), WelcomeJoin{});
    EXPECT_TRUE(joined) << joined.error().message();
    return std::move(joined.value());
  }

  // The request is taken by value, so fixing the clock and the tree flag does not change the
  // caller's copy. With the default request, the commit covers the proposals the group has stored,
  // or none, in which case it must have a path. On return the committer is already in the new
  // epoch, while the messages still have to be processed by members in the old one.
  static CommitMessages commit(Group& committer, const TestMember& member, CommitRequest request = {}) {
    request.rules.now = kNow;
    request.ratchet_tree_in_welcome = true;
    auto messages = committer.commit(request, member.signature_seed.view());
    EXPECT_TRUE(messages) << messages.error().message();
    EXPECT_TRUE(committer.merge_pending_commit());
    return std::move(messages.value());
  }

  // Staging leaves the group in its epoch until the result is merged. The tests use this to
  // inspect the next epoch beforehand, and to stage the same PublicMessage commit twice.
  static StagedCommit staged(Group& group, const MlsMessage& message) {
    auto processed = group.process(message, rules());
    EXPECT_TRUE(processed) << processed.error().message();
    EXPECT_TRUE(std::holds_alternative<StagedCommit>(processed.value()));
    return std::move(std::get<StagedCommit>(processed.value()));
  }

  // For members that only have to keep up; tests that check what the commit did call staged() and
  // merge themselves.
  static void process_and_merge(Group& group, const MlsMessage& message) {
    auto merged = group.merge(staged(group, message));
    EXPECT_TRUE(merged) << merged.error().message();
  }

  // The proposals a commit sent as a PublicMessage lists.
  static std::vector<ProposalOrRef> covered(const MlsMessage& commit) {
    // A PublicMessage is signed but not encrypted, so the list can be read without any keys. The
    // result is a copy and outlives the message.
    return std::get<Commit>(std::get<PublicMessage>(commit.body).content.content.value).proposals;
  }

  // `group` processes the proposal and keeps it, as a room does with the proposals it receives.
  static ProcessedProposal proposal(Group& group, const MlsMessage& message) {
    // Processing checks the proposal and computes its reference; storing is a separate step, and
    // without it a later commit could neither cover the proposal nor be resolved by this member.
    auto processed = group.process(message, rules());
    EXPECT_TRUE(processed) << processed.error().message();
    EXPECT_TRUE(std::holds_alternative<ProcessedProposal>(processed.value()));
    ProcessedProposal received = std::move(std::get<ProcessedProposal>(processed.value()));
    auto stored = group.store_proposal(received);
    EXPECT_TRUE(stored) << stored.error().message();
    if (stored) {
      // Commits name the proposal by this value, so the reference under which it was stored has to
      // equal the one computed on receipt.
      EXPECT_EQ(*stored, received.ref);
    }
    return received;
  }

  // Alice's group with Bob and Carol added by one commit.
  std::vector<Group> three_members() const {
    // The position in the vector equals the leaf index: Alice is groups[0] at leaf 0, Bob
    // groups[1] at leaf 1 and Carol groups[2] at leaf 2. Tests that add Dave therefore expect him
    // at leaf 3.
    std::vector<Group> groups;
    groups.push_back(create(alice_));
    const KeyPackageBundle bob = fixture::make_key_package(suite_, bob_);
    const KeyPackageBundle carol = fixture::make_key_package(suite_, carol_);
    CommitRequest request;
    // The order of the adds decides the leaves. Bob comes first and takes leaf 1, then Carol takes
    // leaf 2.
    request.adds = {group_fixture::valid(bob.key_package), group_fixture::valid(carol.key_package)};
    const CommitMessages messages = commit(groups[0], alice_, request);
    groups.push_back(join(bob, messages));
    groups.push_back(join(carol, messages));
    return groups;
  }

  // Content signed by `member` for the current epoch of `group`, and its public form.
  AuthenticatedContent sign(const Group& group, const TestMember& member, Sender sender, ContentBody body,
                            WireFormat wire_format = WireFormat::PublicMessage) const {
    // The signature covers the wire format as well as the content, so content meant for a
    // PrivateMessage must be signed with that format from the start. For a member sender it also
    // covers the group context, which ties the message to this epoch.
    FramedContent framed{group.group_id(), group.epoch(), std::move(sender), {}, std::move(body)};
    auto content = sign_content(suite_, wire_format, std::move(framed), member.signature_seed.view(), &group.context());
    EXPECT_TRUE(content) << content.error().message();
    return std::move(content.value());
  }

  MlsMessage protect(const Group& group, AuthenticatedContent content) const {
    // The membership key is read from the saved state. It belongs to the group's current epoch, so
    // the group passed in must not have merged the commit being sent. This is for member senders
    // only; the tests that send as outsiders call protect_public_message with an empty key,
    // because those messages carry no membership tag.
    const EpochInternals keys = internals::read(group);
    auto message =
        protect_public_message(suite_, std::move(content), &group.context(), keys.secrets.membership_key.view());
    EXPECT_TRUE(message) << message.error().message();
    return MlsMessage{std::move(message.value())};
  }

  // A forged message's membership tag made valid again with the epoch's membership key.
  void retag(const Group& group, PublicMessage& message) const {
    // The tag is computed over the content together with its signature and confirmation tag. This
    // must therefore be the last edit of a forgery, since any later change would make the tag
    // wrong again and the message would fail there, short of the check under test.
    const EpochInternals keys = internals::read(group);
    const SecretBytes tbs = framed_content_tbs(WireFormat::PublicMessage, message.content, &group.context()).value();
    const Bytes tbm = authenticated_content_tbm(tbs.view(), message.auth, message.content.content_type()).value();
    message.membership_tag = suite_.kdf().mac(keys.secrets.membership_key.view(), tbm).value();
  }

  // The context, tree and interim transcript hash are the public state; the authenticator and the
  // exported secret show that the key schedules agree. The interim hash is compared separately
  // because it is not part of the context: it feeds the next commit's transcript, so a difference
  // in it would otherwise surface one epoch later.
  static void expect_same_epoch(const std::vector<const Group*>& groups) {
    // Guards the front() below, which is undefined on an empty vector. An ASSERT leaves only this
    // helper, not the calling test.
    ASSERT_FALSE(groups.empty());
    const Group& first = *groups.front();
    const SecretBytes exported = first.export_secret(kExporterLabel, {}, 32).value();
    for (const Group* group : groups) {
      SCOPED_TRACE("leaf " + std::to_string(group->own_leaf().value));
      EXPECT_EQ(group->epoch(), first.epoch());
      EXPECT_EQ(group->context(), first.context());
      EXPECT_EQ(group->public_group().tree(), first.public_group().tree());
      EXPECT_EQ(group->public_group().interim_transcript_hash(), first.public_group().interim_transcript_hash());
      EXPECT_EQ(crypto::to_bytes(group->epoch_authenticator()), crypto::to_bytes(first.epoch_authenticator()));
      EXPECT_EQ(group->export_secret(kExporterLabel, {}, 32).value(), exported);
    }
  }
};

TEST_P(GroupProcess, EveryMemberFollowsTheOthersCommits) {
  std::vector<Group> groups = three_members();
  expect_same_epoch({&groups[0], &groups[1], &groups[2]});
  // Same order as groups, so members[i] holds the signature key of groups[i].
  const TestMember* members[] = {&alice_, &bob_, &carol_};
  // A commit with a path from each member in turn, then one from Bob that adds Dave.
  for (size_t committer = 0; committer < groups.size(); ++committer) {
    SCOPED_TRACE("committer " + std::to_string(committer));
    // No proposals are pending, so the commit has to carry a path. Over the three rounds each
    // member is once the sender and twice the receiver, which uses every private tree in both
    // roles.
    const CommitMessages messages = commit(groups[committer], *members[committer]);
    for (size_t other = 0; other < groups.size(); ++other) {
      if (other == committer) continue;
      StagedCommit next = staged(groups[other], messages.commit);
      EXPECT_EQ(next.committer_leaf(), groups[committer].own_leaf());
      EXPECT_TRUE(next.path_leaf().has_value());
      EXPECT_FALSE(next.removes_self());
      // The receiver has not merged yet, but its staged commit already exports from the next
      // epoch. The committer has merged, so both sides of the comparison are in the new epoch.
      EXPECT_EQ(next.export_secret(kExporterLabel, {}, 32).value(),
                groups[committer].export_secret(kExporterLabel, {}, 32).value());
      ASSERT_TRUE(groups[other].merge(std::move(next)));
    }
    expect_same_epoch({&groups[0], &groups[1], &groups[2]});
  }

  const KeyPackageBundle dave = fixture::make_key_package(suite_, dave_);
  CommitRequest request;
  request.adds = {group_fixture::valid(dave.key_package)};
  const CommitMessages messages = commit(groups[1], bob_, request);
  // Staged here only to look at the added leaves. Being const it cannot be moved into merge(), so
  // Alice processes the same message again below; that works because staging changed nothing and a
  // PublicMessage uses up no key.
  const StagedCommit next = staged(groups[0], messages.commit);
  // Leaves 0 to 2 are taken, so Dave gets the next one, 3.
  EXPECT_EQ(next.added_leaves(), std::vector<LeafIndex>{LeafIndex(3)});
  process_and_merge(groups[2], messages.commit);
  ASSERT_TRUE(groups[0].merge(staged(groups[0], messages.commit)));
  // push_back may move the groups to new memory, so the pointers for the final comparison are
  // taken after it.
  groups.push_back(join(dave, messages));
  expect_same_epoch({&groups[0], &groups[1], &groups[2], &groups[3]});
}

// Alice commits an Add without a path as a PrivateMessage (which this client's own API never
// sends): Bob opens it with the epoch's secret tree and reaches the epoch Alice computed.
TEST_P(GroupProcess, PrivateMessageCommitWithoutPath) {
  std::vector<Group> groups = three_members();
  Group& alice = groups[0];
  Group& bob = groups[1];
  const KeyPackageBundle dave = fixture::make_key_package(suite_, dave_);
  // The commit is assembled by hand in the order its parts depend on each other: sign the content,
  // apply the proposal, derive the next epoch, fill in the confirmation tag, then seal.
  const Sender sender{MemberSender{alice.own_leaf()}};
  const Proposal add{Add{dave.key_package}};
  // A commit that holds nothing but Adds may leave out the path, so nullopt is valid here. The
  // confirmation tag is still missing at this point and is not part of what is signed.
  AuthenticatedContent content =
      sign(alice, alice_, sender, ContentBody{Commit{{ProposalOrRef{add}}, std::nullopt}}, WireFormat::PrivateMessage);

  const std::vector<CommittedProposal> proposals{CommittedProposal{add, sender, false}};
  // Works out the next tree and context from Alice's public group and returns them as a new state.
  // Alice's own group stays in its epoch, which the sealing below needs.
  auto state = apply_proposals(alice.public_group(), sender, proposals, rules().proposal_rules);
  ASSERT_TRUE(state) << state.error().message();
  EXPECT_FALSE(state->path_required);
  const SuiteKdf& kdf = suite_.kdf();
  // This is a separate copy of Alice's secrets. Sealing takes a key from the copy's secret tree,
  // and her group does not notice.
  EpochInternals keys = internals::read(alice);
  // The next epoch grows out of the current init secret. There is no path to yield a commit secret
  // and no PSK, and MLS has the key schedule use a zero secret for each of them.
  auto transition =
      next_epoch_transition(suite_, alice.public_group(), state->context, tree_hash(state->tree, kdf).value(), content,
                            keys.secrets.init_secret.view(), kdf.zero_secret().view(), kdf.zero_secret().view());
  ASSERT_TRUE(transition) << transition.error().message();
  // The tag can only be set now: it is computed from the new epoch's confirmation key over a
  // transcript hash that already includes the signature.
  content.auth.confirmation_tag = transition->confirmation_tag;
  auto sealed =
      protect_private_message(suite_, std::move(content), keys.secret_tree, keys.secrets.sender_data_secret.view());
  ASSERT_TRUE(sealed) << sealed.error().message();
  const MlsMessage message{std::move(sealed.value())};

  StagedCommit next = staged(bob, message);
  EXPECT_FALSE(next.path_leaf().has_value());
  EXPECT_EQ(next.added_leaves(), std::vector<LeafIndex>{LeafIndex(3)});
  // The Add was written into the commit in full, so Bob must report it as not by reference.
  ASSERT_EQ(next.proposals().size(), 1u);
  EXPECT_FALSE(next.proposals()[0].by_reference);
  ASSERT_TRUE(bob.merge(std::move(next)));
  // Alice's group never moves in this test, so Bob is compared with the transition computed by
  // hand above.
  EXPECT_EQ(crypto::to_bytes(bob.epoch_authenticator()),
            crypto::to_bytes(transition->keys.secrets.epoch_authenticator.view()));
  EXPECT_EQ(bob.context(), transition->context);
  // The key the message used is spent: the same message does not open twice.
  process_and_merge(groups[2], message);
  EXPECT_FALSE(groups[2].process(message, rules()));
}

TEST_P(GroupProcess, PrivateMessageFailuresSpendNoKey) {
  std::vector<Group> groups = three_members();
  Group& alice = groups[0];
  Group& bob = groups[1];
  const Sender sender{MemberSender{bob.own_leaf()}};

  // Application data is no handshake message, whatever its wire format.
  {
    // The copied secrets end with this block and Bob's group is not advanced. MLS also keeps
    // separate ratchets for application and handshake messages, so this message takes nothing from
    // the proposal sealed below.
    EpochInternals keys = internals::read(bob);
    AuthenticatedContent content =
        sign(bob, bob_, sender, ContentBody{ApplicationData{SecretBytes(Bytes{1, 2})}}, WireFormat::PrivateMessage);
    auto sealed =
        protect_private_message(suite_, std::move(content), keys.secret_tree, keys.secrets.sender_data_secret.view());
    ASSERT_TRUE(sealed);
    auto refused = alice.process(MlsMessage{std::move(sealed.value())}, rules());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "application messages are not handshake messages");
  }

  // A proposal whose ciphertext was altered fails; the genuine one, with the same generation,
  // still opens afterwards.
  EpochInternals keys = internals::read(bob);
  // Bob proposes to remove Carol. Only the sending is done by hand; the proposal itself is one
  // that Alice would accept.
  AuthenticatedContent content =
      sign(bob, bob_, sender, ContentBody{Proposal{Remove{groups[2].own_leaf()}}}, WireFormat::PrivateMessage);
  auto sealed =
      protect_private_message(suite_, std::move(content), keys.secret_tree, keys.secrets.sender_data_secret.view());
  ASSERT_TRUE(sealed);
  const MlsMessage genuine{std::move(sealed.value())};
  MlsMessage altered = copy_of(genuine);
  // The key for the sender data is derived from a sample at the start of the ciphertext. Changing
  // the last byte leaves the sample alone, so Alice can still read the sender and generation and
  // fails only when she uses the content key. That is the step after which the key must still be
  // available.
  std::get<PrivateMessage>(altered.body).ciphertext.back() ^= 0x01;
  EXPECT_FALSE(alice.process(altered, rules()));
  const ProcessedProposal kept = proposal(alice, genuine);
  EXPECT_EQ(kept.sender, sender);
  // Looking the proposal up by its reference shows that it was really kept, after a failed attempt
  // with the same generation.
  EXPECT_NE(alice.public_group().pending_proposals().find(kept.ref), nullptr);
}

// Processing a proposal keeps nothing: a commit made before it is stored does not carry it, and
// one made after does. A proposal processed in an epoch the group has since left is not kept.
TEST_P(GroupProcess, AProcessedProposalIsKeptOnlyWhenStored) {
  std::vector<Group> groups = three_members();
  Group& alice = groups[0];
  Group& bob = groups[1];
  auto proposed = bob.propose_remove(groups[2].own_leaf(), bob_.signature_seed.view());
  ASSERT_TRUE(proposed) << proposed.error().message();

  // A copy, so that it still shows the old state if processing were to change the group.
  const PublicGroup before = alice.public_group();
  auto processed = alice.process(*proposed, rules());
  ASSERT_TRUE(processed) << processed.error().message();
  // Refers into processed, which is never moved from, so the same proposal can be stored again
  // further down, even after the epoch has changed.
  const auto& received = std::get<ProcessedProposal>(*processed);
  EXPECT_EQ(alice.public_group(), before);
  CommitRequest request;
  request.rules.now = kNow;
  auto unstored = alice.commit(request, alice_.signature_seed.view());
  ASSERT_TRUE(unstored) << unstored.error().message();
  // Alice has seen the proposal but not stored it, so her commit lists nothing.
  EXPECT_TRUE(covered(unstored->commit).empty());
  // Drops the commit without merging it. Alice stays in the epoch the proposal belongs to and can
  // build a second commit there.
  alice.clear_pending_commit();

  // Storing is idempotent: both rounds return the same reference, and one pending proposal
  // remains.
  for (int time = 0; time < 2; ++time) {
    auto stored = alice.store_proposal(received);
    ASSERT_TRUE(stored) << stored.error().message();
    EXPECT_EQ(*stored, received.ref);
  }
  EXPECT_EQ(alice.public_group().pending_proposals().size(), 1u);
  auto covering = alice.commit(request, alice_.signature_seed.view());
  ASSERT_TRUE(covering) << covering.error().message();
  const std::vector<ProposalOrRef> items = covered(covering->commit);
  ASSERT_EQ(items.size(), 1u);
  // The commit lists the proposal by its reference, not in full, so other members need to have
  // stored it to follow.
  EXPECT_EQ(items[0], ProposalOrRef{received.ref});
  ASSERT_TRUE(alice.merge_pending_commit());
  // Merging again asks for a commit that is no longer staged: a misuse, not a removal.
  const Status again = alice.merge_pending_commit();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind(), ErrorKind::Misuse);
  EXPECT_EQ(again.error().code(), ErrorCode::Unspecified);

  // Alice is now one epoch further than the proposal. Storing it has to fail and leave no trace,
  // because a commit in the new epoch could not carry it.
  const PublicGroup moved_on = alice.public_group();
  EXPECT_FALSE(alice.store_proposal(received));
  EXPECT_EQ(alice.public_group(), moved_on);
}

// Bob proposes Carol's removal, Alice commits it by reference: Bob follows, and Carol learns that
// she was removed but keeps her group as it was.
TEST_P(GroupProcess, RemoveByReferenceEndsTheRemovedMembership) {
  std::vector<Group> groups = three_members();
  Group& alice = groups[0];
  Group& bob = groups[1];
  Group& carol = groups[2];
  auto proposed = bob.propose_remove(carol.own_leaf(), bob_.signature_seed.view());
  ASSERT_TRUE(proposed) << proposed.error().message();
  // Alice and Carol both store the proposal. Bob is not handed his own message, yet he resolves
  // the reference in the commit below, so propose_remove has kept it in his group.
  const ProcessedProposal at_alice = proposal(alice, *proposed);
  EXPECT_EQ(at_alice.proposal, Proposal{Remove{carol.own_leaf()}});
  EXPECT_EQ(at_alice.sender, Sender{MemberSender{bob.own_leaf()}});
  EXPECT_EQ(proposal(carol, *proposed).ref, at_alice.ref);

  // The request is empty; the removal gets into the commit because Alice stored it.
  const CommitMessages messages = commit(alice, alice_);
  StagedCommit at_bob = staged(bob, messages.commit);
  ASSERT_EQ(at_bob.proposals().size(), 1u);
  EXPECT_TRUE(at_bob.proposals()[0].by_reference);
  // The sender reported is Bob, who proposed the removal, and not Alice, who committed it.
  EXPECT_EQ(at_bob.proposals()[0].sender, Sender{MemberSender{bob.own_leaf()}});
  ASSERT_TRUE(bob.merge(std::move(at_bob)));
  expect_same_epoch({&alice, &bob});

  // Recorded before Carol processes anything, so the final checks cover the staging as well as the
  // refused merge.
  const Epoch before = carol.epoch();
  const PublicGroup public_before = carol.public_group();
  StagedCommit at_carol = staged(carol, messages.commit);
  EXPECT_TRUE(at_carol.removes_self());
  // The commit is a PublicMessage, so Carol can still work out the public state that follows. The
  // path is not encrypted to her, so she has no secrets of that epoch and the export fails.
  EXPECT_EQ(at_carol.next_public(), alice.public_group());
  EXPECT_FALSE(at_carol.export_secret(kExporterLabel, {}, 32));
  // A removed member cannot enter the new epoch. The merge is refused with its own message, and
  // Carol's group stays in the last epoch she belonged to.
  auto merged = carol.merge(std::move(at_carol));
  ASSERT_FALSE(merged);
  EXPECT_EQ(merged.error().message(), "this member was removed");
  EXPECT_EQ(carol.epoch(), before);
  EXPECT_EQ(carol.public_group(), public_before);
}

// The service (the group's external sender) proposes to add Dave; Bob commits the proposal by
// reference and Dave joins from the Welcome.
TEST_P(GroupProcess, ExternalProposalCommittedByReference) {
  std::vector<Group> groups = three_members();
  Group& alice = groups[0];
  Group& bob = groups[1];
  const KeyPackageBundle dave = fixture::make_key_package(suite_, dave_);
  const Sender external{ExternalSenderIndex{0}};
  const Proposal add{Add{dave.key_package}};

  // The signer and the claimed sender are separate parameters, so a message can be signed by one
  // party in the name of another. The membership key is empty because only messages from members
  // carry a membership tag.
  auto external_message = [&](const TestMember& signer, Sender sender) {
    AuthenticatedContent content = sign(alice, signer, std::move(sender), ContentBody{add});
    auto message = protect_public_message(suite_, std::move(content), &alice.context(), {});
    EXPECT_TRUE(message) << message.error().message();
    return MlsMessage{std::move(message.value())};
  };
  // Signed by anyone but the service, or naming an external sender the group lacks: refused.
  const PublicGroup before = alice.public_group();
  // Dave signs in the service's name, so the signature does not match the key listed at index 0.
  // In the next message the service signs for itself but claims index 1, and the list has a single
  // entry.
  EXPECT_FALSE(alice.process(external_message(dave_, external), rules()));
  EXPECT_FALSE(alice.process(external_message(service_, Sender{ExternalSenderIndex{1}}), rules()));
  // An Add that no commit could carry is refused on arrival instead of being kept.
  KeyPackage damaged = dave.key_package;
  // Only the key package inside the Add is damaged. The service signs the proposal around it
  // properly, so the outer signature gives no reason to refuse and the key package itself has to
  // be checked.
  damaged.signature.at(0) ^= 0x01;
  AuthenticatedContent bad_add = sign(alice, service_, external, ContentBody{Proposal{Add{damaged}}});
  auto refused = alice.process(
      MlsMessage{protect_public_message(suite_, std::move(bad_add), &alice.context(), {}).value()}, rules());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), ErrorKind::Invalid) << refused.error().message();
  EXPECT_EQ(alice.public_group(), before);

  const MlsMessage genuine = external_message(service_, external);
  const ProcessedProposal at_alice = proposal(alice, genuine);
  EXPECT_EQ(at_alice.sender, external);
  // Starts at 1 because Alice has stored it already. Every member needs the proposal: Bob to
  // commit it, and the others to resolve the reference.
  for (size_t i = 1; i < groups.size(); ++i) proposal(groups[i], genuine);

  const CommitMessages messages = commit(bob, bob_);
  StagedCommit at_alice_commit = staged(alice, messages.commit);
  ASSERT_EQ(at_alice_commit.proposals().size(), 1u);
  EXPECT_TRUE(at_alice_commit.proposals()[0].by_reference);
  EXPECT_EQ(at_alice_commit.proposals()[0].sender, external);
  EXPECT_EQ(at_alice_commit.added_leaves(), std::vector<LeafIndex>{LeafIndex(3)});
  ASSERT_TRUE(alice.merge(std::move(at_alice_commit)));
  process_and_merge(groups[2], messages.commit);
  // alice and bob refer to elements of groups, and push_back may move those elsewhere. From here
  // on the groups are reached by index only.
  groups.push_back(join(dave, messages));
  expect_same_epoch({&groups[0], &groups[1], &groups[2], &groups[3]});
}

// Bob sends an Update (which this client's API never does) and Alice commits it by reference:
// Carol follows; Bob, who never kept the new leaf's private key, is told why he cannot.
TEST_P(GroupProcess, UpdateFromAnotherMemberCommittedByReference) {
  std::vector<Group> groups = three_members();
  Group& alice = groups[0];
  Group& bob = groups[1];
  Group& carol = groups[2];
  // Starts from a copy of Bob's present leaf, so his credential and signature key stay the same
  // and only the encryption key and the source change.
  LeafNode leaf = *bob.public_group().tree().leaf_node(bob.own_leaf());
  // Only the public half is kept and the private key is gone at the end of this statement. This is
  // what later stops Bob from following.
  leaf.encryption_key = suite_.generate_key_pair().value().public_key;
  // The source is part of what the leaf's signature covers, so it has to be set before signing.
  // For an Update the signature also covers the group id and the leaf index, which is why both are
  // passed below.
  leaf.source = UpdateLeaf{};
  ASSERT_TRUE(sign_leaf_node(suite_, leaf, bob_.signature_seed.view(), bob.group_id(), bob.own_leaf()));
  const MlsMessage update =
      protect(bob, sign(bob, bob_, Sender{MemberSender{bob.own_leaf()}}, ContentBody{Proposal{Update{leaf}}}));
  proposal(alice, update);
  proposal(carol, update);
  // Bob has to be given his own proposal because it was built outside his group. Otherwise he
  // would fail for not knowing the reference, not for lacking the private key.
  proposal(bob, update);

  // Alice commits because MLS does not let a committer include its own Update.
  const CommitMessages messages = commit(alice, alice_);
  StagedCommit at_carol = staged(carol, messages.commit);
  ASSERT_EQ(at_carol.proposals().size(), 1u);
  EXPECT_TRUE(std::holds_alternative<Update>(at_carol.proposals()[0].proposal.value));
  // Carol's next tree holds exactly the leaf Bob signed, new encryption key included.
  EXPECT_EQ(*at_carol.next_public().tree().leaf_node(bob.own_leaf()), leaf);
  ASSERT_TRUE(carol.merge(std::move(at_carol)));
  expect_same_epoch({&alice, &carol});

  // In Alice's path, the secret for the parent of leaves 0 and 1 is encrypted to Bob's leaf
  // directly. By then that leaf has the new key, so his old private key opens nothing.
  auto refused = bob.process(messages.commit, rules());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), ErrorKind::Invalid) << refused.error().message();
}

// Dave joins by external commit from Alice's GroupInfo; then Carol's device rejoins the same way,
// removing its stale leaf. Every member follows both commits; Carol's old group learns it was
// removed.
TEST_P(GroupProcess, ExternalCommitsAreFollowed) {
  std::vector<Group> groups = three_members();
  auto external_join = [&](const TestMember& member, std::vector<LeafIndex> stale) {
    // The GroupInfo is made anew on each call from Alice's current epoch. Carol's rejoin therefore
    // starts after Dave's join, provided that Alice has merged his commit first.
    auto group_info = groups[0].group_info(alice_.signature_seed.view(), true);
    EXPECT_TRUE(group_info) << group_info.error().message();
    ExternalJoinRequest request{std::move(group_info.value()), std::nullopt, MemberIdentity{}, std::move(stale), kNow};
    request.identity.credential = member.credential;
    auto joined = Group::join_by_external_commit(suite_, request, member.signature_seed.view());
    EXPECT_TRUE(joined) << joined.error().message();
    return std::move(joined.value());
  };

  // The returned group is already in the new epoch, so the loop only has to bring the three old
  // members after it.
  ExternalJoin dave = external_join(dave_, {});
  for (Group& group : groups) {
    StagedCommit next = staged(group, dave.commit);
    // The sender is not a member yet, so it names no leaf. committer_leaf() gives the place the
    // joiner takes, the first free one after leaves 0 to 2.
    EXPECT_EQ(next.sender(), Sender{NewMemberCommitSender{}});
    EXPECT_EQ(next.committer_leaf(), LeafIndex(3));
    // With nothing to remove, the ExternalInit is the only proposal. Its count is checked first
    // because the second condition reads element 0.
    ASSERT_TRUE(next.proposals().size() == 1 &&
                std::holds_alternative<ExternalInit>(next.proposals()[0].proposal.value));
    ASSERT_TRUE(group.merge(std::move(next)));
  }
  groups.push_back(std::move(dave.group));
  expect_same_epoch({&groups[0], &groups[1], &groups[2], &groups[3]});

  const LeafIndex stale = groups[2].own_leaf();
  // Removing the stale leaf 2 leaves 0, 1 and 3 occupied, so the new device is placed at leaf 2
  // again.
  ExternalJoin carol = external_join(carol_, {stale});
  StagedCommit at_old_carol = staged(groups[2], carol.commit);
  EXPECT_TRUE(at_old_carol.removes_self());
  // The old device is removed by this commit and cannot follow it, although the same person is
  // back in the group under the same leaf index.
  EXPECT_FALSE(groups[2].merge(std::move(at_old_carol)));
  // Index 2 is left out because it is Carol's old group. Dave, at index 3, joined by external
  // commit himself and must be able to follow one.
  for (size_t i : {size_t{0}, size_t{1}, size_t{3}}) {
    StagedCommit next = staged(groups[i], carol.commit);
    EXPECT_EQ(next.committer_leaf(), stale);  // the leftmost free leaf once the stale one is removed
    ASSERT_TRUE(groups[i].merge(std::move(next)));
  }
  // The rejoined group takes the place of groups[2], which stays behind in the old epoch.
  expect_same_epoch({&groups[0], &groups[1], &carol.group, &groups[3]});
}

// A device outside the group proposes its own Add (sender new_member_proposal); a member commits it.
TEST_P(GroupProcess, NewMemberProposalCommittedByReference) {
  std::vector<Group> groups = three_members();
  const KeyPackageBundle dave = fixture::make_key_package(suite_, dave_);
  AuthenticatedContent content =
      sign(groups[0], dave_, Sender{NewMemberProposalSender{}}, ContentBody{Proposal{Add{dave.key_package}}});
  auto sealed = protect_public_message(suite_, std::move(content), &groups[0].context(), {});
  ASSERT_TRUE(sealed) << sealed.error().message();
  const MlsMessage message{std::move(sealed.value())};
  // Carol, who commits next, and the two who follow her all store the proposal.
  for (Group& group : groups) EXPECT_EQ(proposal(group, message).sender, Sender{NewMemberProposalSender{}});

  const CommitMessages messages = commit(groups[2], carol_);
  // Carol at index 2 has already merged inside commit(), so only Alice and Bob process the
  // message.
  for (size_t i = 0; i < 2; ++i) {
    StagedCommit next = staged(groups[i], messages.commit);
    EXPECT_EQ(next.added_leaves(), std::vector<LeafIndex>{LeafIndex(3)});
    ASSERT_TRUE(groups[i].merge(std::move(next)));
  }
  groups.push_back(join(dave, messages));
  expect_same_epoch({&groups[0], &groups[1], &groups[2], &groups[3]});
}

// Forged and stale commits: each is refused and leaves the group as it was, after which the
// genuine commit is still processed.
TEST_P(GroupProcess, HostileCommitsLeaveTheGroupUnchanged) {
  std::vector<Group> groups = three_members();
  Group& alice = groups[0];
  Group& bob = groups[1];
  Group& carol = groups[2];
  const KeyPackageBundle dave = fixture::make_key_package(suite_, dave_);
  CommitRequest request;
  request.adds = {group_fixture::valid(dave.key_package)};
  request.rules.now = kNow;
  // Called directly and not through the commit() helper, which would merge at once. Bob has to
  // stay in the old epoch so that his refusal to process his own commit can be tested before he
  // merges.
  auto built = bob.commit(request, bob_.signature_seed.view());
  ASSERT_TRUE(built) << built.error().message();
  const MlsMessage genuine = copy_of(built->commit);
  // Bob's commit as the group will see it; Bob himself keeps it staged.

  // Re-signs Bob's (changed) commit content, then gives it a valid membership tag.
  auto resign = [&](PublicMessage& message) {
    // The signature covers the whole content, so a forgery that edits the content has to pass
    // through here and then through retag(), in that order. The content is moved out for signing
    // and put back afterwards.
    FramedContent content = std::move(message.content);
    auto signed_content = sign_content(suite_, WireFormat::PublicMessage, std::move(content),
                                       bob_.signature_seed.view(), &alice.context());
    ASSERT_TRUE(signed_content) << signed_content.error().message();
    message.content = std::move(signed_content->content);
    message.auth.signature = std::move(signed_content->auth.signature);
  };
  auto commit_of = [](PublicMessage& message) -> Commit& { return std::get<Commit>(message.content.content.value); };

  // code defaults to Unspecified, so only the row with a specific code has to name it. The
  // expected kind is derived from the code with kind_of().
  struct Case {
    const char* name;
    std::function<void(PublicMessage&)> forge;
    const char* why;  // what the refusal is for
    ErrorCode code = ErrorCode::Unspecified;
  };
  const std::vector<Case> cases = {
      {"another epoch",
       [&](PublicMessage& m) {
         // The membership tag is made valid for the changed epoch, so it is not what gives the
         // message away.
         m.content.epoch = Epoch(m.content.epoch.value + 1);
         retag(alice, m);
       },
       "epoch", ErrorCode::WrongEpoch},
      {"bad signature",
       [&](PublicMessage& m) {
         // The membership tag covers the signature, so it has to be renewed although the content
         // is unchanged.
         m.auth.signature[5] ^= 0x01;
         retag(alice, m);
       },
       "signature"},
      {"wrong confirmation tag",
       [&](PublicMessage& m) {
         // The confirmation tag is not signed content, so a new membership tag is enough here.
         m.auth.confirmation_tag->at(0) ^= 0x01;
         retag(alice, m);
       },
       "confirmation tag"},
      {"confirmation tag cut short",
       [&](PublicMessage& m) {
         // One byte is missing and the rest is correct, so a comparison that stopped at the
         // shorter length would accept it.
         m.auth.confirmation_tag->pop_back();
         retag(alice, m);
       },
       "confirmation tag"},
      {"wrong membership tag", [](PublicMessage& m) { m.membership_tag->at(0) ^= 0x01; }, "membership"},
      {"reference to an unknown proposal",
       [&](PublicMessage& m) {
         // The reference has the length of a real one in this suite, so the message is well formed
         // and only the lookup can fail.
         commit_of(m).proposals.push_back(ProposalOrRef{Bytes(suite_.kdf().hash_size(), 0x42)});
         resign(m);
         retag(alice, m);
       },
       "not received"},
      {"bad parent hash in the path",
       [&](PublicMessage& m) {
         // Signatures are nested, so they are renewed from the inside out: first the leaf, then
         // the commit content around it, then the membership tag.
         LeafNode& leaf = commit_of(m).path->leaf_node;
         std::get<CommitLeaf>(leaf.source).parent_hash.at(0) ^= 0x01;
         // The leaf's signature covers its position as well, and Bob sits at leaf 1.
         ASSERT_TRUE(sign_leaf_node(suite_, leaf, bob_.signature_seed.view(), alice.group_id(), LeafIndex(1)));
         resign(m);
         retag(alice, m);
       },
       "parent hash"},
      {"path with a node missing",
       [&](PublicMessage& m) {
         // The path must have one entry for each node it updates above the committer, so one fewer
         // no longer fits the tree.
         commit_of(m).path->nodes.pop_back();
         resign(m);
         retag(alice, m);
       },
       "UpdatePath"},
      {"sender outside the tree",
       [&](PublicMessage& m) {
         // The members are at leaves 0 to 2 and the commit adds leaf 3, so leaf 7 is empty before
         // and after it.
         m.content.sender = Sender{MemberSender{LeafIndex(7)}};
         resign(m);
         retag(alice, m);
       },
       "leaf 7"},
      {"Add of a key package that is no longer valid",
       [&](PublicMessage& m) {
         // The key package came in through the request's adds, so the Add is the commit's first
         // proposal and is included in full. Only its inner signature is damaged; the layers
         // around it are signed again.
         std::get<Add>(std::get<Proposal>(commit_of(m).proposals.at(0).value).value).key_package.signature.at(0) ^= 1;
         resign(m);
         retag(alice, m);
       },
       "key package"},
  };

  // The epoch, the public group and the authenticator are recorded once and compared after each
  // forgery, so a change is reported under the case that caused it.
  const Epoch epoch = alice.epoch();
  const PublicGroup before = alice.public_group();
  const Bytes authenticator = crypto::to_bytes(alice.epoch_authenticator());
  for (const Case& forged : cases) {
    SCOPED_TRACE(forged.name);
    // Every case starts from the genuine commit, so each message has exactly one thing wrong with
    // it.
    MlsMessage message = copy_of(genuine);
    forged.forge(public_of(message));
    auto refused = alice.process(message, rules());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code(), forged.code) << refused.error().message();
    EXPECT_EQ(refused.error().kind(), kind_of(forged.code)) << refused.error().message();
    EXPECT_EQ(alice.epoch(), epoch);
    EXPECT_EQ(alice.public_group(), before);
    EXPECT_EQ(crypto::to_bytes(alice.epoch_authenticator()), authenticator);
  }

  // Truncated at every length, the message does not even decode.
  const Bytes encoded = encode_bytes(genuine).value();
  // The step grows with the message so that at most 97 lengths are tried. For 2000 bytes it is 1 +
  // 20 = 21, which gives the lengths 0, 21, 42 and so on up to 1995. The full length is excluded
  // because it would decode.
  for (size_t length = 0; length < encoded.size(); length += 1 + encoded.size() / 97) {
    EXPECT_FALSE(decode_mls_message(ByteView(encoded).first(length))) << "length " << length;
  }

  // A member does not process its own commit; it merges it.
  auto own = bob.process(genuine, rules());
  ASSERT_FALSE(own);
  EXPECT_EQ(own.error().kind(), ErrorKind::Misuse) << own.error().message();

  ASSERT_TRUE(bob.merge_pending_commit());
  // Alice has refused every forgery by now, and the untouched commit must still bring her to Bob's
  // epoch.
  process_and_merge(alice, genuine);
  // Both are staged from the same epoch before either is merged. Merging the first moves Carol on,
  // and the second then no longer leads to her next epoch.
  StagedCommit late = staged(carol, genuine);
  StagedCommit twice = staged(carol, genuine);
  ASSERT_TRUE(carol.merge(std::move(late)));
  expect_same_epoch({&alice, &bob, &carol});
  // Staged for an epoch the group has left: neither processed again nor merged.
  auto stale = carol.merge(std::move(twice));
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().message(), "the staged commit is not for this group's next epoch");
  EXPECT_FALSE(alice.process(genuine, rules()));
  // Neither refusal may have moved a group, so the three still have to agree.
  expect_same_epoch({&alice, &bob, &carol});
}

// Both suites run every test, so sizes that differ between them, such as the hash length used for
// the unknown reference, have to come from the suite.
INSTANTIATE_TEST_SUITE_P(Suites, GroupProcess, ::testing::Values(fixture::kClassic, fixture::kPostQuantum),
                         fixture::suite_name);

}  // namespace
}  // namespace corvane::mls
