// The public state of a group: creating it, importing it from a GroupInfo and its tree, and the
// store of pending proposals. Every refusal must leave the state as it was.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "mls/codec/fields.h"
#include "mls/keypackages/leaf_node_validation.h"
#include "mls/protection/content_auth.h"
#include "mls/protection/group_info_auth.h"
#include "mls/protection/transcript.h"
#include "mls/publicgroup/public_group.h"
#include "mls/tests/member_fixture.h"
#include "mls/tree/tree_hash.h"

namespace corvane::mls {
namespace {

using fixture::TestMember;

// No test leaf lists this type, 65280, among its capabilities, so a context that uses or requires
// it must be refused.
constexpr auto kUnknownExtension = static_cast<ExtensionType>(0xff00);

Extension external_senders_extension(const TestMember& sender) {
  return make_extension(ExternalSenders{{ExternalSender{sender.signature_key, sender.credential}}}).value();
}

// No group is kept here: created() starts one at epoch 0 with alice alone, imported() takes in one
// of three members at epoch 5. Both build from leaves_, whose index is also the index in members_
// and the leaf in the described tree.
class PublicGroupTest : public ::testing::TestWithParam<CipherSuite> {
 protected:
  PublicGroupTest() : suite_(fixture::provider(GetParam())), service_(fixture::make_member("service")) {
    for (const char* name : {"alice", "bob", "carol"}) members_.push_back(fixture::make_member(name));
    for (const TestMember& member : members_) {
      leaves_.push_back(fixture::make_key_package(suite_, member).key_package.leaf_node);
    }
  }

  std::vector<Extension> context_extensions() const { return {external_senders_extension(service_)}; }

  PublicGroup created() const {
    auto group = PublicGroup::create(suite_, group_id_, leaves_[0], context_extensions());
    EXPECT_TRUE(group) << group.error().message();
    return std::move(group).value();
  }

  // A three-member group at epoch 5 as its GroupInfo (signed by leaf 0) and tree describe it.
  struct Described {
    GroupInfo group_info;
    RatchetTreeNodes tree;
  };
  Described described() const {
    PublicTree tree = PublicTree::with_creator(leaves_[0]);
    EXPECT_TRUE(tree.add_leaf(leaves_[1]));
    EXPECT_TRUE(tree.add_leaf(leaves_[2]));
    GroupInfo info;
    info.group_context.cipher_suite = suite_.suite();
    info.group_context.group_id = group_id_;
    info.group_context.epoch = Epoch(5);
    // The steps build on each other: the hash needs the finished tree, the signature the finished
    // GroupInfo. A test that changes either has to repeat what follows it.
    info.group_context.tree_hash = tree_hash(tree, suite_.kdf()).value();
    info.group_context.confirmed_transcript_hash = Bytes(suite_.kdf().hash_size(), 0x11);
    info.group_context.extensions = context_extensions();
    info.confirmation_tag = Bytes(suite_.kdf().hash_size(), 0x22);
    // The signer's leaf is part of what is signed, so it is set before sign().
    info.signer = LeafIndex(0);
    sign(info, 0);
    return {std::move(info), tree.to_nodes()};
  }

  void sign(GroupInfo& info, size_t member) const {
    // Signing again overwrites the old signature, so a case can alter a field and still reach the
    // check it is meant for.
    auto signed_info = sign_group_info(suite_, info, members_[member].signature_seed.view());
    ASSERT_TRUE(signed_info) << signed_info.error().message();
  }

  PublicGroup imported() const {
    const Described d = described();
    auto group = PublicGroup::from_group_info(d.group_info, d.tree);
    EXPECT_TRUE(group) << group.error().message();
    return std::move(group).value();
  }

  // A verified public proposal of `group`'s epoch from `sender`, signed with `seed`.
  Result<VerifiedContent> proposal(const PublicGroup& group, Sender sender, Proposal body, ByteView seed,
                                   Epoch epoch) const {
    // The epoch is overridden in a copy of the context, so content of another epoch is signed and
    // verified consistently and only the group can turn it down.
    GroupContext context = group.context();
    context.epoch = epoch;
    FramedContent framed{group.group_id(), epoch, std::move(sender), {}, ContentBody{std::move(body)}};
    const bool member = framed.sender.sender_type() == SenderType::Member;
    auto content =
        sign_content(suite_, WireFormat::PublicMessage, std::move(framed), seed, member ? &context : nullptr);
    if (!content) return std::unexpected(content.error());
    // The key comes from the seed and not from the group, which would know none for an unknown
    // sender; such proposals have to be verified to get as far as store_proposal.
    auto key = suite_.signature_public_key(seed);
    if (!key) return std::unexpected(key.error());
    return verify_content(suite_, std::move(*content), *key, member ? &context : nullptr);
  }

  SuiteProvider suite_;
  std::vector<TestMember> members_;
  TestMember service_;
  std::vector<LeafNode> leaves_;
  Bytes group_id_{0x72, 0x6f, 0x6f, 0x6d};
};

TEST_P(PublicGroupTest, NewGroupHoldsItsCreatorAndExternalSender) {
  PublicGroup group = created();
  EXPECT_EQ(group.epoch(), Epoch(0));
  EXPECT_EQ(group.context().cipher_suite, suite_.suite());
  EXPECT_EQ(group.group_id(), group_id_);
  EXPECT_EQ(group.tree().members(), std::vector<LeafIndex>{LeafIndex(0)});
  EXPECT_EQ(group.context().tree_hash, tree_hash(PublicTree::with_creator(leaves_[0]), suite_.kdf()).value());
  EXPECT_TRUE(group.context().confirmed_transcript_hash.empty());
  ASSERT_EQ(group.external_senders().size(), 1u);
  EXPECT_EQ(group.external_senders()[0].signature_key, service_.signature_key);
  // Without a confirmation tag there is no interim hash. The creator can derive the tag only from
  // the secrets of epoch 0, so it is supplied after the group exists.
  EXPECT_TRUE(group.interim_transcript_hash().empty());

  const Bytes tag(suite_.kdf().hash_size(), 0x5a);
  ASSERT_TRUE(group.set_initial_confirmation_tag(tag));
  // Epoch 0 has no commit behind it, so its confirmed hash is empty and the tag is the only input
  // that varies.
  EXPECT_EQ(group.interim_transcript_hash(), mls::interim_transcript_hash(suite_.kdf(), {}, tag).value());
  const PublicGroup before = group;
  EXPECT_FALSE(group.set_initial_confirmation_tag(tag)) << "the tag of epoch 0 is set once";
  EXPECT_TRUE(group == before);

  // A second group is needed: the first would refuse this tag for being already set, whatever its
  // length.
  PublicGroup fresh = created();
  EXPECT_FALSE(fresh.set_initial_confirmation_tag(Bytes(suite_.kdf().hash_size() - 1, 0x5a)));
  EXPECT_TRUE(fresh.interim_transcript_hash().empty());
}

TEST_P(PublicGroupTest, NewGroupRefusesUnsoundSettings) {
  struct Case {
    const char* name;
    std::function<void(LeafNode&, std::vector<Extension>&)> change;
    const char* why;  // what the refusal is for
    ErrorKind kind = ErrorKind::Invalid;
  };
  // Each change starts from valid settings with one external_senders entry, so pushing a second
  // makes the type a duplicate, and e[0] is the one to corrupt. An extension in use and one named
  // in required_capabilities are separate cases, as the creator must support both. The malformed
  // one is refused while decoding, hence the other error kind.
  const Case cases[] = {
      {"extension type listed twice",
       [this](LeafNode&, std::vector<Extension>& e) { e.push_back(external_senders_extension(members_[1])); },
       "extension"},
      {"malformed external_senders", [](LeafNode&, std::vector<Extension>& e) { e[0].extension_data = {0x01}; },
       "external_senders", ErrorKind::Malformed},
      {"extension the creator does not support",
       [](LeafNode&, std::vector<Extension>& e) {
         e.push_back(Extension{kUnknownExtension, {}});
       },
       "does not support group context extension type 65280"},
      {"required capability the creator lacks",
       [](LeafNode&, std::vector<Extension>& e) {
         e.push_back(make_extension(RequiredCapabilities{{kUnknownExtension}, {}, {}}).value());
       },
       "creator's leaf is not valid"},
      {"creator leaf with a broken signature", [](LeafNode& l, std::vector<Extension>&) { l.signature.at(0) ^= 1; },
       "creator's leaf is not valid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh copies for each case, because change() edits them in place.
    LeafNode creator = leaves_[0];
    std::vector<Extension> extensions = context_extensions();
    c.change(creator, extensions);
    auto group = PublicGroup::create(suite_, group_id_, creator, extensions);
    ASSERT_FALSE(group);
    EXPECT_EQ(group.error().kind(), c.kind) << group.error().message();
  }
}

TEST_P(PublicGroupTest, ImportFromGroupInfoTakesItsStateAndInterimHash) {
  const Described d = described();
  PublicGroup group = imported();
  EXPECT_TRUE(group.context() == d.group_info.group_context);
  EXPECT_EQ(group.tree().to_nodes(), d.tree);
  EXPECT_EQ(group.tree().members(), (std::vector<LeafIndex>{LeafIndex(0), LeafIndex(1), LeafIndex(2)}));
  // A GroupInfo has no interim hash, so the import computes it from the confirmed hash and the
  // tag. The next commit's confirmed hash starts from it.
  EXPECT_EQ(group.interim_transcript_hash(),
            mls::interim_transcript_hash(suite_.kdf(), d.group_info.group_context.confirmed_transcript_hash,
                                         d.group_info.confirmation_tag)
                .value());
  ASSERT_EQ(group.external_senders().size(), 1u);
  EXPECT_TRUE(group.pending_proposals().empty());
}

TEST_P(PublicGroupTest, ImportRefusesWhatDoesNotCheckOut) {
  struct Case {
    const char* name;
    std::function<void(Described&)> change;
    const char* why;  // what the refusal is for
  };
  // Leaf n sits at node 2n, so the three leaves are nodes 0, 2 and 4, and cutting the array to
  // three nodes drops carol. The signer, tag and capability cases sign again after their change,
  // so that the old signature is not what gets refused. The cipher suite case need not, since a
  // signature cannot be checked without a supported suite.
  const Case cases[] = {
      {"tree hash of another tree", [](Described& d) { d.tree.nodes.resize(3); }, "does not match its tree hash"},
      {"signature altered", [](Described& d) { d.group_info.signature.at(3) ^= 1; }, "GroupInfo signature is invalid"},
      {"forged over another tree: the signature is checked before the tree",
       [](Described& d) {
         d.tree.nodes.resize(3);
         d.group_info.signature.at(3) ^= 1;
       },
       "GroupInfo signature is invalid"},
      {"signer at a blank leaf",
       [this](Described& d) {
         d.group_info.signer = LeafIndex(1);
         // Node 2 is leaf 1: blanking it leaves an index inside the tree with nobody there, unlike
         // leaf 7 below.
         d.tree.nodes.at(2).reset();
         sign(d.group_info, 0);
       },
       "signer leaf 1 is not a member"},
      {"signed by another member than named", [this](Described& d) { sign(d.group_info, 1); },
       "GroupInfo signature is invalid"},
      {"signer outside the tree",
       [this](Described& d) {
         d.group_info.signer = LeafIndex(7);
         sign(d.group_info, 0);
       },
       "signer leaf 7 is not a member"},
      {"unsupported cipher suite",
       [](Described& d) { d.group_info.group_context.cipher_suite = CipherSuite::P256Aes128GcmSha256P256; },
       "is not supported"},
      {"confirmation tag of the wrong length",
       [this](Described& d) {
         d.group_info.confirmation_tag.pop_back();
         sign(d.group_info, 0);
       },
       "confirmation tag has the wrong length"},
      {"required capability the members lack",
       [this](Described& d) {
         // Signed anew, the context itself is in order; it is the members' capabilities that fall
         // short of it.
         d.group_info.group_context.extensions.push_back(
             make_extension(RequiredCapabilities{{kUnknownExtension}, {}, {}}).value());
         sign(d.group_info, 0);
       },
       "leaf 0 is not valid"},
      {"member leaf re-keyed after signing",
       [this](Described& d) {
         // Node 4 is leaf 2. The flipped byte changes the tree hash too, so the hash is computed
         // again and the GroupInfo signed again; otherwise the import would stop at the hash and
         // never show that it checks a leaf's own signature.
         std::get<LeafNode>(d.tree.nodes.at(4)->value).signature.at(0) ^= 1;
         PublicTree tree = PublicTree::from_nodes(d.tree).value();
         d.group_info.group_context.tree_hash = tree_hash(tree, suite_.kdf()).value();
         sign(d.group_info, 0);
       },
       "leaf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Described d = described();
    c.change(d);
    auto group = PublicGroup::from_group_info(d.group_info, d.tree);
    ASSERT_FALSE(group);
    EXPECT_EQ(group.error().kind(), ErrorKind::Invalid) << group.error().message();
  }
}

TEST_P(PublicGroupTest, StoresProposalsOfKnownSendersUnderTheirRef) {
  PublicGroup group = imported();
  auto from_member = proposal(group, Sender{MemberSender{LeafIndex(1)}}, Proposal{Remove{LeafIndex(2)}},
                              members_[1].signature_seed.view(), group.epoch());
  ASSERT_TRUE(from_member) << from_member.error().message();
  auto from_service = proposal(group, Sender{ExternalSenderIndex{0}}, Proposal{Remove{LeafIndex(1)}},
                               service_.signature_seed.view(), group.epoch());
  ASSERT_TRUE(from_service) << from_service.error().message();

  auto member_ref = group.store_proposal(*from_member);
  ASSERT_TRUE(member_ref) << member_ref.error().message();
  // The reference is a hash over the whole authenticated content, sender and signature included,
  // so it can be computed by anyone who received the message, and equal content gives an equal
  // reference.
  EXPECT_EQ(*member_ref, suite_.make_proposal_ref(encode_bytes(from_member->authenticated()).value()).value());
  auto service_ref = group.store_proposal(*from_service);
  ASSERT_TRUE(service_ref) << service_ref.error().message();
  EXPECT_NE(*member_ref, *service_ref);
  EXPECT_EQ(group.store_proposal(*from_member).value(), *member_ref);
  ASSERT_EQ(group.pending_proposals().size(), 2u) << "a proposal received twice is kept once";

  const PendingProposal* stored = group.pending_proposals().find(*service_ref);
  ASSERT_NE(stored, nullptr);
  EXPECT_TRUE(stored->proposal == Proposal{Remove{LeafIndex(1)}});
  EXPECT_TRUE(stored->sender == Sender{ExternalSenderIndex{0}});
  EXPECT_EQ(group.pending_proposals().all()[0].ref, *member_ref) << "kept in arrival order";

  // The removals run on a copy, so the group still holds both proposals when
  // clear_pending_proposals is tried below.
  ProposalStore store = group.pending_proposals();
  EXPECT_TRUE(store.remove(*member_ref));
  EXPECT_FALSE(store.remove(*member_ref));
  EXPECT_EQ(store.find(*member_ref), nullptr);
  ASSERT_NE(store.find(*service_ref), nullptr) << "the later proposal is still found after an earlier one goes";
  EXPECT_TRUE(store.find(*service_ref)->sender == Sender{ExternalSenderIndex{0}});
  EXPECT_EQ(store.size(), 1u);

  group.clear_pending_proposals();
  EXPECT_TRUE(group.pending_proposals().empty());
  // The lookup by reference has to be emptied with the list; a hit here would point at a proposal
  // that is gone.
  EXPECT_EQ(group.pending_proposals().find(*member_ref), nullptr);
}

TEST_P(PublicGroupTest, RefusesProposalsOfUnknownSendersOrOtherEpochs) {
  PublicGroup group = imported();
  struct Case {
    const char* name;
    Sender sender;
    const TestMember* signer;
    Epoch epoch;
    ErrorKind kind;
  };
  // The group is at epoch 5, has leaves 0 to 2 and one external sender at index 0, so each row is
  // off in one point: epoch 4, leaf 6, index 1.
  const Case cases[] = {
      {"previous epoch", Sender{MemberSender{LeafIndex(1)}}, &members_[1], Epoch(4), ErrorKind::WrongEpoch},
      {"leaf outside the tree", Sender{MemberSender{LeafIndex(6)}}, &members_[1], Epoch(5), ErrorKind::Invalid},
      {"unknown external sender", Sender{ExternalSenderIndex{1}}, &service_, Epoch(5), ErrorKind::Invalid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto content = proposal(group, c.sender, Proposal{Remove{LeafIndex(2)}}, c.signer->signature_seed.view(), c.epoch);
    // Verification has to succeed, or the case would say nothing about the group's own checks.
    ASSERT_TRUE(content) << content.error().message();
    const PublicGroup before = group;
    auto stored = group.store_proposal(*content);
    ASSERT_FALSE(stored);
    EXPECT_EQ(stored.error().kind(), c.kind) << stored.error().message();
    EXPECT_TRUE(group == before);
  }
}

TEST_P(PublicGroupTest, SenderKeysComeFromWhereTheGroupKnowsThem) {
  const PublicGroup group = imported();
  // No signature is needed, as the lookup reads only the sender and, for a newcomer, the content
  // it sent.
  FramedContent content{
      group_id_, group.epoch(), Sender{MemberSender{LeafIndex(2)}}, {}, ContentBody{Proposal{Remove{LeafIndex(1)}}}};
  EXPECT_EQ(group.sender_signature_key(content).value(), members_[2].signature_key);
  content.sender = Sender{ExternalSenderIndex{0}};
  EXPECT_EQ(group.sender_signature_key(content).value(), service_.signature_key);

  const LeafNode joiner = fixture::make_key_package(suite_, fixture::make_member("dave")).key_package.leaf_node;
  // The content is still the Remove from above. A new member's key could come only from the key
  // package in its own Add, so there is none to find.
  content.sender = Sender{NewMemberProposalSender{}};
  EXPECT_FALSE(group.sender_signature_key(content)) << "a new member may only propose its own Add";
  Commit commit;
  // Dave is in no tree, so his key is taken from the path's leaf. The path needs no nodes for
  // that.
  commit.path = UpdatePath{joiner, {}};
  content.sender = Sender{NewMemberCommitSender{}};
  content.content = ContentBody{std::move(commit)};
  EXPECT_EQ(group.sender_signature_key(content).value(), joiner.signature_key);
  content.content = ContentBody{Commit{}};
  EXPECT_FALSE(group.sender_signature_key(content)) << "an external commit must bring its leaf";
}

INSTANTIATE_TEST_SUITE_P(Suites, PublicGroupTest, ::testing::Values(fixture::kClassic, fixture::kPostQuantum),
                         fixture::suite_name);

}  // namespace
}  // namespace corvane::mls
