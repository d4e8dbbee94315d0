// Joining by external commit: the joiner, the members that process its commit and the non-member
// view reach the same epoch; a device that rejoins replaces its stale leaf; GroupInfos that must
// not be trusted or cannot be joined are refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "mls/codec/fields.h"
#include "mls/group/group.h"
#include "mls/keypackages/key_package_store.h"
#include "mls/protection/group_info_auth.h"
#include "mls/tests/member_fixture.h"
#include "mls/tests/member_group_fixture.h"

namespace corvane::mls {
namespace {

using fixture::TestMember;
using group_fixture::exported;
using group_fixture::sent;

ProcessRules process_rules() { return ProcessRules{group_fixture::rules_at(fixture::kNow), {}}; }

// `group` processes and merges `commit`; false (after reporting) when it refuses it.
bool apply(Group& group, const MlsMessage& commit) {
  auto processed = group.process(sent(commit), process_rules());
  if (!processed) {
    ADD_FAILURE() << processed.error().message();
    return false;
  }
  if (!std::holds_alternative<StagedCommit>(*processed)) {
    ADD_FAILURE() << "not a commit";
    return false;
  }
  auto merged = group.merge(std::get<StagedCommit>(std::move(*processed)));
  if (!merged) ADD_FAILURE() << merged.error().message();
  return merged.has_value();
}

size_t leaves_of(const Group& group, const Credential& credential) {
  const std::vector<Member> members = group.members();
  return static_cast<size_t>(std::count_if(members.begin(), members.end(),
                                           [&credential](const Member& m) { return m.credential == credential; }));
}

class GroupExternalTest : public ::testing::TestWithParam<CipherSuite> {
 protected:
  // Alice creates the group and adds Bob by Welcome.
  void SetUp() override {
    KeyPackageBundle bundle = fixture::make_key_package(suite_, bob_);
    Storage storage;
    ASSERT_TRUE(put_key_package(storage, suite_, bundle));
    auto messages = alice_group_.commit(group_fixture::adding({bundle.key_package}), alice_.signature_seed.view());
    ASSERT_TRUE(messages) << messages.error().message();
    ASSERT_TRUE(alice_group_.merge_pending_commit());
    auto bob = Group::join_welcome(storage, std::get<Welcome>(sent(*messages->welcome).body),
                                   WelcomeJoin{alice_group_.ratchet_tree(), {}});
    ASSERT_TRUE(bob) << bob.error().message();
    bob_group_.emplace(std::move(*bob));
  }

  // A request to join Alice's group as `member`, from her GroupInfo as another device receives it.
  ExternalJoinRequest request_for(const TestMember& member, bool tree_in_group_info) {
    auto info = alice_group_.group_info(alice_.signature_seed.view(), tree_in_group_info);
    EXPECT_TRUE(info) << info.error().message();
    ExternalJoinRequest request;
    request.group_info = std::get<GroupInfo>(sent(MlsMessage{std::move(info).value()}).body);
    if (!tree_in_group_info) request.ratchet_tree = alice_group_.ratchet_tree();
    request.identity = MemberIdentity{member.credential, default_capabilities(), {}};
    request.now = fixture::kNow;
    return request;
  }

  void expect_same_epoch(const Group& a, const Group& b) {
    EXPECT_EQ(a.context(), b.context());
    EXPECT_EQ(a.members(), b.members());
    EXPECT_EQ(exported(a), exported(b));
  }

  SuiteProvider suite_ = fixture::provider(GetParam());
  TestMember alice_ = fixture::make_member("alice");
  TestMember bob_ = fixture::make_member("bob");
  TestMember carol_ = fixture::make_member("carol");
  TestMember service_ = fixture::make_member("service");
  Group alice_group_ = group_fixture::create_group(suite_, alice_, service_);
  std::optional<Group> bob_group_;
};

TEST_P(GroupExternalTest, JoinerMembersAndObserverReachTheSameEpoch) {
  for (const bool tree_in_group_info : {true, false}) {
    SCOPED_TRACE(tree_in_group_info ? "tree in GroupInfo" : "tree handed in");
    alice_group_ = group_fixture::create_group(suite_, alice_, service_);
    SetUp();
    PublicGroup observer = group_fixture::observer_of(alice_group_, alice_);
    auto carol =
        Group::join_by_external_commit(suite_, request_for(carol_, tree_in_group_info), carol_.signature_seed.view());
    ASSERT_TRUE(carol) << carol.error().message();
    Group& carol_group = carol->group;
    EXPECT_EQ(carol_group.epoch(), Epoch(2));
    EXPECT_EQ(carol_group.own_leaf(), LeafIndex(2));
    const PublicMessage& message = std::get<PublicMessage>(carol->commit.body);
    EXPECT_FALSE(message.membership_tag.has_value());
    EXPECT_EQ(message.content.sender.sender_type(), SenderType::NewMemberCommit);

    ASSERT_TRUE(observer.apply_public_commit(group_fixture::public_message(carol->commit),
                                             group_fixture::rules_at(fixture::kNow)));
    ASSERT_TRUE(apply(alice_group_, carol->commit));
    ASSERT_TRUE(apply(*bob_group_, carol->commit));
    expect_same_epoch(carol_group, alice_group_);
    expect_same_epoch(carol_group, *bob_group_);
    EXPECT_EQ(observer.context(), carol_group.context());

    // Carol's keys in the tree are the group's: her own commit with a path is processed by all.
    auto next = carol_group.commit(group_fixture::adding({}), carol_.signature_seed.view());
    ASSERT_TRUE(next) << next.error().message();
    ASSERT_TRUE(observer.apply_public_commit(group_fixture::public_message(next->commit),
                                             group_fixture::rules_at(fixture::kNow)));
    ASSERT_TRUE(apply(alice_group_, next->commit));
    ASSERT_TRUE(apply(*bob_group_, next->commit));
    ASSERT_TRUE(carol_group.merge_pending_commit());
    expect_same_epoch(carol_group, alice_group_);
    expect_same_epoch(carol_group, *bob_group_);
    EXPECT_EQ(observer.context(), carol_group.context());
  }
}

// Bob's device lost its state and rejoins with a new signature key: removing the stale leaf it
// names, it is in the group once; members and the non-member view accept the commit.
TEST_P(GroupExternalTest, RejoinReplacesTheDevicesStaleLeaf) {
  PublicGroup observer = group_fixture::observer_of(alice_group_, alice_);
  TestMember new_bob = fixture::make_member("bob");
  ASSERT_EQ(new_bob.credential, bob_.credential);
  ExternalJoinRequest request = request_for(new_bob, false);
  request.own_stale_leaves = {bob_group_->own_leaf()};
  auto rejoined = Group::join_by_external_commit(suite_, request, new_bob.signature_seed.view());
  ASSERT_TRUE(rejoined) << rejoined.error().message();
  EXPECT_EQ(leaves_of(rejoined->group, bob_.credential), 1u);
  EXPECT_EQ(rejoined->group.members().size(), 2u);
  // The removed leaf is the leftmost blank one, where the new leaf goes.
  EXPECT_EQ(rejoined->group.own_leaf(), LeafIndex(1));

  ASSERT_TRUE(observer.apply_public_commit(group_fixture::public_message(rejoined->commit),
                                           group_fixture::rules_at(fixture::kNow)));
  ASSERT_TRUE(apply(alice_group_, rejoined->commit));
  expect_same_epoch(rejoined->group, alice_group_);
  EXPECT_EQ(observer.context(), alice_group_.context());
  EXPECT_EQ(leaves_of(alice_group_, bob_.credential), 1u);

  // The stale device is removed although the new leaf took its place, and follows the public state.
  auto at_stale = bob_group_->process(sent(rejoined->commit), process_rules());
  ASSERT_TRUE(at_stale) << at_stale.error().message();
  const StagedCommit& staged = std::get<StagedCommit>(*at_stale);
  EXPECT_TRUE(staged.removes_self());
  EXPECT_EQ(staged.next_public(), observer);
}

// A leaf with the device's own signature key is this device's even when the caller does not
// name it: the commit removes it too rather than put the device at two leaves.
TEST_P(GroupExternalTest, RejoinRemovesALeafWithItsSignatureKeyUnasked) {
  auto rejoined = Group::join_by_external_commit(suite_, request_for(bob_, true), bob_.signature_seed.view());
  ASSERT_TRUE(rejoined) << rejoined.error().message();
  EXPECT_EQ(leaves_of(rejoined->group, bob_.credential), 1u);
  EXPECT_EQ(rejoined->group.members().size(), 2u);
  ASSERT_TRUE(apply(alice_group_, rejoined->commit));
  expect_same_epoch(rejoined->group, alice_group_);
}

TEST_P(GroupExternalTest, GroupInfoThatCannotBeTrustedOrJoinedIsRefused) {
  struct Case {
    const char* name;
    ExternalJoinRequest request;
    const char* why;  // what the refusal is for
    ErrorKind kind = ErrorKind::Invalid;
  };
  std::vector<Case> cases;
  {
    Case c{"bad signature", request_for(carol_, true), "signature"};
    c.request.group_info.signature.back() ^= 1;
    cases.push_back(std::move(c));
  }
  {
    Case c{"no external_pub", request_for(carol_, true), "external_pub"};
    auto& extensions = c.request.group_info.extensions;
    extensions.erase(std::remove_if(extensions.begin(), extensions.end(),
                                    [](const Extension& e) { return e.extension_type == ExtensionType::ExternalPub; }),
                     extensions.end());
    EXPECT_TRUE(sign_group_info(suite_, c.request.group_info, alice_.signature_seed.view()));
    cases.push_back(std::move(c));
  }
  {
    Case c{"no tree", request_for(carol_, false), "no ratchet tree"};
    c.request.ratchet_tree.reset();
    cases.push_back(std::move(c));
  }
  {
    Case c{"another tree", request_for(carol_, false), "tree"};
    c.request.ratchet_tree->nodes.pop_back();
    cases.push_back(std::move(c));
  }
  {
    Case c{"leaf without the group's suite", request_for(carol_, true), "joiner's leaf is not valid"};
    c.request.identity.capabilities.cipher_suites.clear();
    cases.push_back(std::move(c));
  }
  {
    Case c{"stale leaf not a member", request_for(carol_, true), "holds no member"};
    c.request.own_stale_leaves = {LeafIndex(7)};
    c.kind = ErrorKind::Misuse;
    cases.push_back(std::move(c));
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto joined = Group::join_by_external_commit(suite_, c.request, carol_.signature_seed.view());
    ASSERT_FALSE(joined);
    EXPECT_EQ(joined.error().kind(), c.kind) << joined.error().message();
  }
  const CipherSuite other = GetParam() == fixture::kClassic ? fixture::kPostQuantum : fixture::kClassic;
  EXPECT_FALSE(Group::join_by_external_commit(fixture::provider(other), request_for(carol_, true),
                                              carol_.signature_seed.view()));
}

INSTANTIATE_TEST_SUITE_P(Suites, GroupExternalTest, ::testing::Values(fixture::kClassic, fixture::kPostQuantum),
                         fixture::suite_name);

}  // namespace
}  // namespace corvane::mls
