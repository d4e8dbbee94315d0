// The check of a posted commit with its GroupInfo, on real commits of member groups.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "mls/keypackages/leaf_node_validation.h"
#include "mls/protection/content_auth.h"
#include "mls/protection/group_info_auth.h"
#include "mls/protection/public_message_protection.h"
#include "mls/tests/group_internals.h"
#include "service/external_proposal.h"
#include "service/tests/service_fixture.h"

namespace corvane::service {
namespace {

using namespace testing;

// One posting as the service sees it: the encoded commit, the encoded GroupInfo of the epoch it
// starts, and the proposals held for the current epoch. Tests swap single parts to make exactly
// one thing wrong.
struct Posted {
  crypto::Bytes commit;
  crypto::Bytes group_info;
  std::vector<crypto::Bytes> pending;
};

// Keeps two sides of one room in step: alice's member group, which makes the commits, and the
// service's copy imported from it. check leaves both as they are, while accept moves both on; a
// commit that is staged but not accepted stays pending in alice's group. Members are initialised
// in declaration order, so alice must stand before the group and the group before the service.
class CheckCommitTest : public ::testing::Test {
 protected:
  TestDevice alice = make_device("user-a", "dev-a", 0x01);
  TestDevice bob = make_device("user-b", "dev-b", 0x02);
  TestDevice carol = make_device("user-c", "dev-c", 0x03);
  mls::Group group = create_group(alice);
  ServiceGroup service = import_group(group, alice);

  // Alice's commit, staged in her group, with the new epoch's GroupInfo as she posts it.
  Posted commit(const mls::CommitRequest& request) {
    // The commit is only staged: alice's group stays in its old epoch until the pending commit is
    // merged, so the new epoch's GroupInfo has to come from this result and not from the group.
    auto messages = group.commit(request, alice.seed.view());
    EXPECT_TRUE(messages) << messages.error().message();
    // EXPECT does not stop the test, so an empty posting is returned instead of reading a result
    // that is not there.
    if (!messages) return {};
    return {encoded(messages->commit), encoded(messages->group_info), {}};
  }

  Checked<AcceptedCommit> check(const Posted& posted, std::string_view device = "dev-a") const {
    return service.check_commit(posted.commit, posted.group_info, posted.pending, device, rules());
  }

  // Checks, and on acceptance moves both the service and alice's group to the new epoch.
  AcceptedCommit accept(const Posted& posted, std::string_view device = "dev-a") {
    auto accepted = check(posted, device);
    EXPECT_TRUE(accepted) << accepted.error().reason;
    if (!accepted) return {};
    // The service is rebuilt from the returned state, as it would be from a saved one, so each
    // accepted commit also tests that its state loads. value() throws if it does not.
    service = ServiceGroup::load(accepted->state).value();
    // A commit made outside alice's group leaves nothing pending there, so there may be nothing to
    // merge.
    if (group.pending_commit() != nullptr) {
      EXPECT_TRUE(group.merge_pending_commit());
    }
    return std::move(*accepted);
  }

  // On a fresh fixture this takes the room from epoch 0 to 1 and puts dev-b at leaf 1, the index
  // the tests below use for bob.
  void add_bob() { accept(commit(adding({key_package(bob).key_package}))); }

  // The GroupInfo for `group`'s current epoch, the external commit's starting point.
  mls::ExternalJoinRequest join_request(const TestDevice& joiner, std::vector<mls::LeafIndex> stale) const {
    mls::ExternalJoinRequest request;
    request.group_info = group.group_info(alice.seed.view(), true).value();
    request.identity = joiner.member();
    // The leaves the external commit removes as it joins: {1} replaces the leaf at index 1, and an
    // empty list is a plain join.
    request.own_stale_leaves = std::move(stale);
    request.now = kNowSeconds;
    return request;
  }

  // An Update by bob at leaf 1 with a fresh encryption key, as a member's PublicMessage of the
  // current epoch (its membership tag made with the epoch's key, which only members hold).
  crypto::Bytes bob_update() const {
    const mls::SuiteProvider& suite = group.suite();
    // A copy of the leaf, so the changes below do not touch alice's tree.
    mls::LeafNode leaf = *group.public_group().tree().leaf_node(mls::LeafIndex(1));
    // MLS wants an Update to bring a new encryption key, so one is borrowed from a key package
    // freshly made for carol. Nobody has to decrypt with it here, which is why its private half is
    // not kept.
    leaf.encryption_key = key_package(carol).key_package.leaf_node.encryption_key;
    // Set before signing, because the signature covers the source, and for an update leaf also the
    // group id and leaf index passed below.
    leaf.source = mls::UpdateLeaf{};
    EXPECT_TRUE(mls::sign_leaf_node(suite, leaf, bob.seed.view(), group.group_id(), mls::LeafIndex(1)));
    mls::FramedContent content{group.group_id(),
                               group.epoch(),
                               mls::Sender{mls::MemberSender{mls::LeafIndex(1)}},
                               {},
                               mls::ContentBody{mls::Proposal{mls::Update{std::move(leaf)}}}};
    // A member's content is signed together with the group context, unlike the service's external
    // proposals, which pass none.
    auto signed_content =
        mls::sign_content(suite, mls::WireFormat::PublicMessage, std::move(content), bob.seed.view(), &group.context());
    // Alice's copy of the epoch secrets serves for bob's message, since all members of an epoch
    // share the membership key.
    const auto secrets = mls::internals::read(group);
    auto message = mls::protect_public_message(suite, std::move(signed_content).value(), &group.context(),
                                               secrets.secrets.membership_key.view());
    return message_bytes(std::move(message).value());
  }

  // Alice's group keeps `proposal` as a pending proposal, so that her next commit covers it.
  void alice_receives(const crypto::Bytes& proposal) {
    // Processing only verifies the proposal; storing it is a second step, and without that her
    // next commit would not cover it. A failed ASSERT in this helper returns from the helper
    // alone, and the calling test runs on.
    mls::ProcessRules process_rules;
    process_rules.proposal_rules.now = kNowSeconds;
    auto processed = group.process(mls::decode_mls_message(proposal).value(), process_rules);
    ASSERT_TRUE(processed) << processed.error().message();
    auto stored = group.store_proposal(std::get<mls::ProcessedProposal>(*processed));
    ASSERT_TRUE(stored) << stored.error().message();
  }
};

// Follows the room through epochs 0, 1 and 2, comparing the service's view with alice's own group
// after each commit.
TEST_F(CheckCommitTest, AcceptsAnAddThenARemove) {
  const crypto::Bytes before = service.save();
  const Posted posted = commit(adding({key_package(bob).key_package}));
  auto checked = check(posted);
  ASSERT_TRUE(checked) << checked.error().reason;
  EXPECT_EQ(service.save(), before);  // the check leaves the group alone
  EXPECT_EQ(checked->epoch, 1u);
  EXPECT_FALSE(checked->external);
  EXPECT_EQ(checked->committer, (RosterLeaf{"dev-a", "user-a", 0}));
  EXPECT_EQ(checked->roster, (Roster{{"dev-a", "user-a", 0}, {"dev-b", "user-b", 1}}));
  EXPECT_EQ(checked->added, std::vector<std::string>{"dev-b"});
  EXPECT_TRUE(checked->removed.empty());

  // The same posting is checked a second time inside accept, which works because the first check
  // changed nothing.
  AcceptedCommit added = accept(posted);
  EXPECT_EQ(service.epoch(), 1u);
  EXPECT_EQ(added.ratchet_tree, mls::encode_bytes(group.ratchet_tree()).value());
  EXPECT_EQ(service.ratchet_tree().value(), added.ratchet_tree);
  // Equal contexts mean that both sides agree on the epoch, the tree hash and the transcript, not
  // just on the roster.
  EXPECT_EQ(service.public_group().context(), group.context());

  // The GroupInfo may carry the new tree, the same one.
  Posted removal = commit(removing({mls::LeafIndex(1)}));
  // Merged by hand so that the GroupInfo below describes epoch 2. Alice is now one epoch ahead of
  // the service, so this posting goes through check and not accept.
  ASSERT_TRUE(group.merge_pending_commit());
  removal.group_info = group_info_bytes(group, alice, true);
  auto removed = check(removal);
  ASSERT_TRUE(removed) << removed.error().reason;
  EXPECT_EQ(removed->epoch, 2u);
  EXPECT_EQ(removed->removed, std::vector<std::string>{"dev-b"});
  EXPECT_TRUE(removed->added.empty());
  EXPECT_EQ(removed->roster, (Roster{{"dev-a", "user-a", 0}}));
  EXPECT_EQ(ServiceGroup::load(removed->state).value().public_group().context(), group.context());
}

// Bob's add makes epoch 1, carol's epoch 2 and the rejoin epoch 3. The posting passes because the
// leaf it removes belongs to the same device, dev-b, that joins and posts.
TEST_F(CheckCommitTest, AcceptsAnExternalRejoinReplacingItsOwnStaleLeaf) {
  add_bob();
  accept(commit(adding({key_package(carol).key_package})));
  // dev-b lost its state and comes back with a new key and a renewed certificate.
  const TestDevice bob_again = make_device("user-b", "dev-b", 0x09);
  auto join = mls::Group::join_by_external_commit(group.suite(), join_request(bob_again, {mls::LeafIndex(1)}),
                                                  bob_again.seed.view());
  ASSERT_TRUE(join) << join.error().message();
  // The GroupInfo comes from the joiner's own new group, signed with its new key, because alice's
  // group has not seen this commit.
  const Posted posted{encoded(join->commit), group_info_bytes(join->group, bob_again), {}};
  auto accepted = check(posted, "dev-b");
  ASSERT_TRUE(accepted) << accepted.error().reason;
  EXPECT_TRUE(accepted->external);
  EXPECT_EQ(accepted->epoch, 3u);
  EXPECT_EQ(accepted->committer.device, "dev-b");
  // The expected leaf is asked of the joined group, so the test does not depend on where the
  // joiner is placed.
  EXPECT_EQ(accepted->committer.leaf, join->group.own_leaf().value);
  // Both lists compare devices and not leaves or keys: dev-b is in the old and the new roster, so
  // a rejoin shows up in neither.
  EXPECT_TRUE(accepted->added.empty());
  EXPECT_TRUE(accepted->removed.empty());
  EXPECT_EQ(accepted->roster.size(), 3u);
  EXPECT_EQ(ServiceGroup::load(accepted->state).value().public_group().context(), join->group.context());

  // Posted by another device than the joiner.
  auto impostor = check(posted, "dev-c");
  ASSERT_FALSE(impostor);
  EXPECT_EQ(impostor.error().reason, "committer is not the posting device");
}

// Expiry matters for the leaves a commit brings in, not for those it leaves alone. Otherwise one
// expired member would block every later commit, including the one that removes it.
TEST_F(CheckCommitTest, AnExpiredMemberDoesNotStopACommitThatLeavesItsLeaf) {
  const TestDevice short_lived = make_device("user-b", "dev-b", 0x02, {.expires = "2023-11-15T00:00:00Z"});
  // Accepted under the ordinary rules, whose time lies before the expiry; only the next check uses
  // the later time.
  accept(commit(adding({key_package(short_lived).key_package})));
  ServiceRules later = rules();
  // This is 193'600 seconds, a little over two days, after dev-b's expiry. The factor 1000 gives
  // milliseconds, and the int64_t is needed because the product, about 1.7 * 10^12, does not fit
  // in 32 bits.
  later.now = int64_t{1'700'200'000} * 1000;  // past dev-b's expiry, inside the key packages' lifetime
  const Posted posted = commit(adding({key_package(carol).key_package}));
  auto accepted = service.check_commit(posted.commit, posted.group_info, {}, "dev-a", later);
  ASSERT_TRUE(accepted) << accepted.error().reason;
  EXPECT_EQ(accepted->added, std::vector<std::string>{"dev-c"});
}

TEST_F(CheckCommitTest, PendingProposalsThatDoNotReadAreLeftOut) {
  add_bob();
  // Made by the service at epoch 1, after bob was added, so that it belongs to the epoch of the
  // commit that will refer to it.
  const crypto::Bytes removal = service.propose(std::vector<uint32_t>{1}, {}, kServiceSeed, kNowMillis).value().front();
  alice_receives(removal);
  // The request asks for nothing itself: bob's removal enters the commit only by reference to the
  // stored proposal, so the service needs that proposal to process it.
  Posted posted = commit(mls::CommitRequest{});
  // Garbage and a message with a trailing byte are skipped; the service's own Remove is kept.
  crypto::Bytes trailing = removal;
  trailing.push_back(0);
  // The good proposal stands last, so the test fails if reading stops at the first bad one.
  posted.pending = {{1, 2, 3}, trailing, removal};
  auto accepted = check(posted);
  ASSERT_TRUE(accepted) << accepted.error().reason;
  EXPECT_EQ(accepted->removed, std::vector<std::string>{"dev-b"});

  // Without the proposal it references, the commit does not process.
  posted.pending = {{1, 2, 3}};
  auto refused = check(posted);
  ASSERT_FALSE(refused);
  // rfind from position 0 can match only at the start, so 0 means that the reason begins with this
  // prefix; the text after it is left open.
  EXPECT_EQ(refused.error().reason.rfind("commit refused: ", 0), 0u) << refused.error().reason;
}

// Runs a table of postings with one fault each against a service that stays at epoch 1, and
// expects the exact reason for each. Where a posting breaks several rules at once, the expected
// reason also fixes which check comes first.
TEST_F(CheckCommitTest, Refusals) {
  // Kept for the stale case: it was built on epoch 0, and accepting it moves the service to epoch
  // 1, so posting it again is one epoch late.
  const Posted first_add = commit(adding({key_package(bob).key_package}));
  accept(first_add);
  // Alice holds leaf 0 and bob leaf 1, so this device would land at leaf 2, the leaf named in the
  // expected reason.
  const TestDevice expired = make_device("user-x", "dev-x", 0x05, {.expires = std::string(kNowText)});

  struct Case {
    std::string name;
    // Called when the case's turn comes, not when the table is built, so each posting starts from
    // a group that has been cleared of the previous case's work.
    std::function<Posted()> make;
    std::string device;
    std::string reason;  // a reason ending in ": " is a prefix
    bool stale = false;
  };
  // Each case leaves alice's group in the service's epoch: a staged commit is cleared after it.
  const std::vector<Case> cases = {
      {"trailing byte",
       [&] {
         Posted p = commit(adding({key_package(carol).key_package}));
         p.commit.push_back(0);
         return p;
       },
       "dev-a", "not an MLS message"},
      {"a GroupInfo",
       [&] {
         return Posted{group_info_bytes(group, alice), group_info_bytes(group, alice), {}};
       },
       "dev-a", "commit must be a PublicMessage"},
      {"a proposal",
       [&] {
         // This proposal also stays pending in alice's group, one reason why the loop below clears
         // pending proposals as well as commits.
         auto remove = group.propose_remove(mls::LeafIndex(1), alice.seed.view()).value();
         return Posted{encoded(remove), group_info_bytes(group, alice), {}};
       },
       "dev-a", "not a commit"},
      {"another group",
       [&] {
         // The other group is new and at epoch 0 while the service is at 1, so expecting "wrong
         // group" and not "stale epoch" shows that the id is compared first.
         mls::Group other = create_group(alice, groupbase::Suite::Classic, {sender_extension(kServiceSeed)}, {1, 2, 3});
         auto messages = other.commit(adding({key_package(carol).key_package}), alice.seed.view()).value();
         return Posted{encoded(messages.commit), encoded(messages.group_info), {}};
       },
       "dev-a", "wrong group"},
      {"stale epoch", [&] { return first_add; }, "dev-a", "stale epoch", true},
      {"Update proposal",
       [&] {
         const crypto::Bytes update = bob_update();
         // Alice has to hold the proposal before she commits, and the service gets the same bytes
         // as pending; otherwise the commit's reference would lead nowhere and the refusal would
         // be another one.
         alice_receives(update);
         Posted p = commit(mls::CommitRequest{});
         p.pending = {update};
         return p;
       },
       "dev-a", "proposal type Update is not allowed"},
      {"GroupContextExtensions proposal",
       [&] {
         // Signed by the service's own key as the listed external sender, so the refusal rests on
         // the proposal's type and not on who sent it.
         const crypto::Bytes change =
             external_proposal(service.public_group(),
                               mls::Proposal{mls::GroupContextExtensions{{sender_extension(kServiceSeed)}}},
                               kServiceSeed)
                 .value();
         alice_receives(change);
         Posted p = commit(mls::CommitRequest{});
         p.pending = {change};
         return p;
       },
       "dev-a", "proposal type GroupContextExtensions is not allowed"},
      {"PreSharedKey proposals, refused before the commit is processed",
       [&] {
         // Added after signing: processing would refuse the signature, so only a check of the
         // proposal types ahead of it gives this refusal.
         Posted p = commit(mls::CommitRequest{});
         auto message = std::get<mls::PublicMessage>(mls::decode_mls_message(p.commit).value().body);
         auto& proposals = std::get<mls::Commit>(message.content.content.value).proposals;
         // The ids and nonces differ, giving three distinct proposals and no duplicates.
         for (uint8_t i = 0; i < 3; ++i) {
           proposals.push_back(mls::ProposalOrRef{mls::Proposal{
               mls::PreSharedKey{mls::PreSharedKeyId{mls::ExternalPskId{crypto::Bytes{i}}, crypto::Bytes(32, i)}}}});
         }
         p.commit = message_bytes(std::move(message));
         return p;
       },
       "dev-a", "proposal type PreSharedKey is not allowed"},
      {"posted by another member", [&] { return commit(adding({key_package(carol).key_package})); }, "dev-b",
       "committer is not the posting device"},
      {"expired added leaf", [&] { return commit(adding({key_package(expired).key_package})); }, "dev-a",
       "leaf 2: expired certificate"},
      {"GroupInfo not a GroupInfo",
       [&] {
         Posted p = commit(adding({key_package(carol).key_package}));
         // The commit is itself a well-formed MLS message, so the refusal is about its kind and
         // not about its encoding.
         p.group_info = p.commit;
         return p;
       },
       "dev-a", "groupInfo must be a GroupInfo"},
      {"GroupInfo signed by another leaf",
       [&] {
         Posted p = commit(adding({key_package(carol).key_package}));
         auto info = std::get<mls::GroupInfo>(mls::decode_mls_message(p.group_info).value().body);
         info.signer = mls::LeafIndex(1);
         // Signed again with bob's key to match leaf 1, so the signature itself holds and only the
         // signer is wrong.
         EXPECT_TRUE(mls::sign_group_info(group.suite(), info, bob.seed.view()));
         p.group_info = message_bytes(info);
         return p;
       },
       "dev-a", "GroupInfo must be signed by the committer"},
      {"GroupInfo with a bad signature",
       [&] {
         Posted p = commit(adding({key_package(carol).key_package}));
         auto info = std::get<mls::GroupInfo>(mls::decode_mls_message(p.group_info).value().body);
         // One flipped bit spoils the signature while the signer stays alice, which sets this case
         // apart from the one before.
         info.signature.back() ^= 1;
         p.group_info = message_bytes(info);
         return p;
       },
       "dev-a", "bad GroupInfo signature"},
      {"GroupInfo of the old epoch",
       [&] {
         // Describes epoch 1, where the service already is, while the posted commit starts epoch
         // 2.
         const crypto::Bytes old_info = group_info_bytes(group, alice, false);
         Posted p = commit(adding({key_package(carol).key_package}));
         p.group_info = old_info;
         return p;
       },
       "dev-a", "GroupInfo is not the commit's new epoch"},
      {"GroupInfo with another tree",
       [&] {
         const mls::RatchetTreeNodes old_tree = group.ratchet_tree();
         Posted p = commit(adding({key_package(carol).key_package}));
         auto info = std::get<mls::GroupInfo>(mls::decode_mls_message(p.group_info).value().body);
         info.extensions.push_back(mls::make_extension(old_tree).value());
         // The added extension changes the signed content, so alice signs again; without that the
         // bad signature would be a second fault.
         EXPECT_TRUE(mls::sign_group_info(group.suite(), info, alice.seed.view()));
         p.group_info = message_bytes(info);
         return p;
       },
       "dev-a", "GroupInfo's tree is not the commit's new tree"},
      {"GroupInfo without external_pub",
       [&] {
         Posted p = commit(adding({key_package(carol).key_package}));
         p.group_info = with_external_pub(p.group_info, alice, std::nullopt);
         return p;
       },
       "dev-a", "GroupInfo has no external_pub"},
      {"GroupInfo with a malformed external_pub",
       [&] {
         Posted p = commit(adding({key_package(carol).key_package}));
         // The extension is present but its content does not read, and the service must answer
         // just as if it were missing.
         p.group_info = with_external_pub(p.group_info, alice, crypto::Bytes{0x40});
         return p;
       },
       "dev-a", "GroupInfo has no external_pub"},
      {"external commit removing another device",
       [&] {
         // Carol is no member and asks to remove leaf 1, which is bob's. Her external commit may
         // take out an old leaf of dev-c only.
         auto join = mls::Group::join_by_external_commit(group.suite(), join_request(carol, {mls::LeafIndex(1)}),
                                                         carol.seed.view());
         EXPECT_TRUE(join) << join.error().message();
         return Posted{encoded(join->commit), group_info_bytes(join->group, carol), {}};
       },
       "dev-c", "an external commit may only replace its own device"},
      {"external commit without a path",
       [&] {
         auto join = mls::Group::join_by_external_commit(group.suite(), join_request(carol, {}), carol.seed.view());
         EXPECT_TRUE(join) << join.error().message();
         auto message = std::move(std::get<mls::PublicMessage>(join->commit.body));
         // The path is cut out after signing, so the signature no longer fits either; the expected
         // reason shows that the path is looked for first.
         std::get<mls::Commit>(message.content.content.value).path.reset();
         return Posted{message_bytes(std::move(message)), group_info_bytes(join->group, carol), {}};
       },
       "dev-c", "an external commit needs an update path"},
  };
  for (const Case& c : cases) {
    // Built first and cleared afterwards: the posting holds its own encoded bytes, so dropping
    // what it left in alice's group does not affect it.
    const Posted posted = c.make();
    group.clear_pending_commit();
    while (!group.public_group().pending_proposals().empty()) {
      // The reference is copied first because it lies inside the entry being removed. Proposals
      // left here would be covered by alice's commit in the next case.
      group.remove_pending_proposal(crypto::Bytes(group.public_group().pending_proposals().all().front().ref));
    }
    auto checked = check(posted, c.device);
    ASSERT_FALSE(checked) << c.name;
    if (c.reason.ends_with(": ")) {
      EXPECT_EQ(checked.error().reason.rfind(c.reason, 0), 0u) << c.name << ": " << checked.error().reason;
    } else {
      EXPECT_EQ(checked.error().reason, c.reason) << c.name;
    }
    // Checked for every case, so that only the posting built on epoch 0 tells its device to
    // rebuild and try again.
    EXPECT_EQ(checked.error().stale, c.stale) << c.name;
  }
}

}  // namespace
}  // namespace corvane::service
