// A room's life across three devices and the service's non-member view, on both suites: created,
// two devices added by Welcome, one removed, a proposal from the service committed by a member, a
// device that lost its state rejoining by external commit in place of its stale leaf, and a commit
// with a path from every member. After every commit all devices export the same secret and the
// observer holds the members' tree. Then hostile input, each refused and changing nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "crypto/random.h"
#include "mls/codec/fields.h"
#include "mls/group/group.h"
#include "mls/keypackages/key_package_store.h"
#include "mls/protection/content_auth.h"
#include "mls/protection/group_info_auth.h"
#include "mls/protection/public_message_protection.h"
#include "mls/protection/transcript.h"
#include "mls/protection/welcome_crypto.h"
#include "mls/tests/member_fixture.h"
#include "mls/tests/member_group_fixture.h"
#include "mls/tree/tree_hash.h"

namespace corvane::mls {
namespace {

using fixture::TestMember;
using group_fixture::adding;
using group_fixture::exported;
using group_fixture::public_message;
using group_fixture::removing;
using group_fixture::rules_at;
using group_fixture::sent;

constexpr size_t kDevices = 3;
const std::array<const char*, kDevices> kNames = {"alice", "bob", "carol"};

ProcessRules scenario_rules() { return ProcessRules{rules_at(fixture::kNow), {}}; }

CommitRequest path_only() {
  CommitRequest request;
  request.rules = rules_at(fixture::kNow);
  return request;
}

Bytes saved_group(const Group& group) {
  Storage storage;
  EXPECT_TRUE(group.save(storage));
  const SecretBytes* value = storage.get(Group::storage_key(group.group_id()));
  return value == nullptr ? Bytes{} : value->expose();
}

class GroupScenarioTest : public ::testing::TestWithParam<CipherSuite> {
 protected:
  GroupScenarioTest() : suite_(fixture::provider(GetParam())), service_(fixture::make_member("service")) {
    for (const char* name : kNames) members_.push_back(fixture::make_member(name));
    groups_.resize(kDevices);
  }

  Group& device(size_t i) { return *groups_[i]; }

  // Device 0 creates the room; the observer starts from its GroupInfo and tree.
  void create() {
    groups_[0].emplace(group_fixture::create_group(suite_, members_[0], service_));
    observer_.emplace(group_fixture::observer_of(*groups_[0], members_[0]));
    expect_agreement("created");
  }

  // Device `committer` posts `commit`: every other device that holds the group processes and
  // merges it (one that it removes drops the group), the observer applies it, and the committer
  // merges its staged commit.
  void deliver(size_t committer, const MlsMessage& commit, bool committer_staged = true) {
    // The next epoch's exporter, as the committer's staged commit gives it before anyone merges.
    std::optional<Bytes> next_export;
    if (committer_staged) {
      ASSERT_NE(groups_[committer]->pending_commit(), nullptr);
      next_export = groups_[committer]->pending_commit()->export_secret("room key", Bytes{7}, 32).value().expose();
    }
    for (size_t i = 0; i < kDevices; ++i) {
      if (i == committer || !groups_[i]) continue;
      SCOPED_TRACE(std::string(kNames[i]) + " processes the commit of " + kNames[committer]);
      auto processed = groups_[i]->process(sent(commit), scenario_rules());
      ASSERT_TRUE(processed) << processed.error().message();
      auto* staged = std::get_if<StagedCommit>(&*processed);
      ASSERT_NE(staged, nullptr) << "a commit must be staged";
      if (staged->removes_self()) {
        EXPECT_FALSE(groups_[i]->merge(std::move(*staged)));
        groups_[i].reset();
        continue;
      }
      if (next_export) {
        EXPECT_EQ(staged->export_secret("room key", Bytes{7}, 32).value().expose(), *next_export)
            << "staged commits export different secrets";
      }
      ASSERT_TRUE(groups_[i]->merge(std::move(*staged)));
    }
    auto applied = observer_->apply_public_commit(public_message(commit), rules_at(fixture::kNow));
    ASSERT_TRUE(applied) << "observer: " << applied.error().message();
    if (committer_staged) {
      ASSERT_TRUE(groups_[committer]->merge_pending_commit());
    }
  }

  // Adds the key packages' devices from `welcome`, with the tree from `from`.
  void welcome(const MlsMessage& message, const std::vector<std::pair<size_t, KeyPackageBundle>>& joiners,
               size_t from) {
    for (const auto& [index, bundle] : joiners) {
      SCOPED_TRACE(std::string(kNames[index]) + " joins by Welcome");
      Storage storage;
      ASSERT_TRUE(put_key_package(storage, suite_, bundle));
      auto joined = Group::join_welcome(storage, std::get<Welcome>(sent(message).body),
                                        WelcomeJoin{device(from).ratchet_tree(), {}});
      ASSERT_TRUE(joined) << joined.error().message();
      EXPECT_TRUE(storage.empty()) << "the key package used must be gone from the store";
      groups_[index].emplace(std::move(*joined));
    }
  }

  // Every device in the group and the observer agree on the epoch; the devices on its secrets.
  void expect_agreement(const std::string& when) {
    SCOPED_TRACE(when);
    std::optional<size_t> first;
    for (size_t i = 0; i < kDevices; ++i) {
      if (!groups_[i]) continue;
      if (!first) {
        first = i;
        continue;
      }
      const Group& a = *groups_[*first];
      const Group& b = *groups_[i];
      EXPECT_EQ(b.epoch(), a.epoch()) << kNames[i];
      EXPECT_EQ(exported(b), exported(a)) << kNames[i] << " exports another secret";
      EXPECT_TRUE(std::ranges::equal(b.epoch_authenticator(), a.epoch_authenticator())) << kNames[i];
      EXPECT_EQ(b.context(), a.context()) << kNames[i];
      EXPECT_EQ(b.members(), a.members()) << kNames[i];
    }
    ASSERT_TRUE(first);
    const Group& member = *groups_[*first];
    EXPECT_EQ(observer_->epoch(), member.epoch());
    EXPECT_EQ(observer_->context().tree_hash, member.context().tree_hash) << "observer's tree hash differs";
    EXPECT_EQ(tree_hash(observer_->tree(), suite_.kdf()).value(), member.context().tree_hash);
    EXPECT_TRUE(observer_->tree() == member.public_group().tree());
    EXPECT_EQ(observer_->interim_transcript_hash(), member.public_group().interim_transcript_hash());
  }

  // The service's proposal, sent as a PublicMessage from external sender 0 (no membership tag).
  MlsMessage service_proposal(Proposal proposal) {
    auto held = std::find_if(groups_.begin(), groups_.end(), [](const auto& group) { return group.has_value(); });
    const Group& any = **held;
    FramedContent framed{
        any.group_id(), any.epoch(), Sender{ExternalSenderIndex{0}}, {}, ContentBody{std::move(proposal)}};
    auto content =
        sign_content(suite_, WireFormat::PublicMessage, std::move(framed), service_.signature_seed.view(), nullptr);
    EXPECT_TRUE(content) << content.error().message();
    auto message = protect_public_message(suite_, std::move(*content), nullptr, {});
    EXPECT_TRUE(message) << message.error().message();
    return MlsMessage{std::move(*message)};
  }

  // Every device and the observer keep the service's proposal; returns its ref.
  Bytes receive_proposal(const MlsMessage& message) {
    Bytes ref;
    for (size_t i = 0; i < kDevices; ++i) {
      if (!groups_[i]) continue;
      auto processed = groups_[i]->process(sent(message), scenario_rules());
      EXPECT_TRUE(processed) << kNames[i] << ": " << processed.error().message();
      if (!processed) continue;
      const auto* proposal = std::get_if<ProcessedProposal>(&*processed);
      EXPECT_NE(proposal, nullptr);
      if (proposal == nullptr) continue;
      EXPECT_TRUE(proposal->sender == Sender{ExternalSenderIndex{0}});
      EXPECT_TRUE(groups_[i]->store_proposal(*proposal));
      if (!ref.empty()) {
        EXPECT_EQ(proposal->ref, ref) << "devices disagree on the proposal's ref";
      }
      ref = proposal->ref;
    }
    const PublicGroup& view = *observer_;
    auto verified = unprotect_public_message(suite_, public_message(message), view.context(), {},
                                             [&view](const FramedContent& c) { return view.sender_signature_key(c); });
    EXPECT_TRUE(verified) << "observer: " << verified.error().message();
    if (verified) {
      auto stored = observer_->store_proposal(*verified);
      EXPECT_TRUE(stored) << stored.error().message();
      if (stored) {
        EXPECT_EQ(*stored, ref);
      }
    }
    return ref;
  }

  // The device's rejoin by external commit from the GroupInfo that `from` publishes.
  Result<ExternalJoin> rejoin(size_t index, size_t from, std::vector<LeafIndex> stale) {
    ExternalJoinRequest request{
        device(from).group_info(members_[from].signature_seed.view(), false).value(), device(from).ratchet_tree(),
        MemberIdentity{members_[index].credential, default_capabilities(), {}}, std::move(stale), fixture::kNow};
    return Group::join_by_external_commit(suite_, request, members_[index].signature_seed.view());
  }

  // The room at epoch 3, as the hostile tests start from it: all three devices in, after a commit
  // with a path from each of bob and carol.
  void three_devices() {
    create();
    std::vector<std::pair<size_t, KeyPackageBundle>> joiners;
    for (size_t i : {1u, 2u}) joiners.emplace_back(i, fixture::make_key_package(suite_, members_[i]));
    auto added = device(0).commit(adding({joiners[0].second.key_package, joiners[1].second.key_package}),
                                  members_[0].signature_seed.view());
    ASSERT_TRUE(added) << added.error().message();
    ASSERT_TRUE(added->welcome);
    deliver(0, added->commit);
    welcome(*added->welcome, joiners, 0);
    expect_agreement("bob and carol added");
    for (size_t committer : {1u, 2u}) {
      auto committed = device(committer).commit(path_only(), members_[committer].signature_seed.view());
      ASSERT_TRUE(committed) << committed.error().message();
      deliver(committer, committed->commit);
      expect_agreement(std::string("path from ") + kNames[committer]);
    }
  }

  SuiteProvider suite_;
  TestMember service_;
  std::vector<TestMember> members_;
  std::vector<std::optional<Group>> groups_;
  std::optional<PublicGroup> observer_;
};

TEST_P(GroupScenarioTest, RoomLifeAcrossThreeDevicesAndTheService) {
  ASSERT_NO_FATAL_FAILURE(three_devices());
  ASSERT_EQ(device(0).epoch(), Epoch(3));

  // Alice removes carol; carol's device learns that it is out.
  const LeafIndex carol_leaf = device(2).own_leaf();
  auto removed = device(0).commit(removing({carol_leaf}), members_[0].signature_seed.view());
  ASSERT_TRUE(removed) << removed.error().message();
  ASSERT_NO_FATAL_FAILURE(deliver(0, removed->commit));
  EXPECT_FALSE(groups_[2]) << "carol's device must have dropped the group";
  EXPECT_EQ(device(0).members().size(), 2u);
  expect_agreement("carol removed");

  // The service proposes carol's return; bob commits the proposal by reference, with his path.
  KeyPackageBundle carol_package = fixture::make_key_package(suite_, members_[2]);
  const Bytes ref = receive_proposal(service_proposal(Proposal{Add{carol_package.key_package}}));
  ASSERT_FALSE(ref.empty());
  auto readded = device(1).commit(path_only(), members_[1].signature_seed.view());
  ASSERT_TRUE(readded) << readded.error().message();
  const StagedCommit* staged = device(1).pending_commit();
  ASSERT_NE(staged, nullptr);
  ASSERT_EQ(staged->proposals().size(), 1u);
  EXPECT_TRUE(staged->proposals().front().sender == Sender{ExternalSenderIndex{0}})
      << "the service's proposal must be the one committed";
  ASSERT_TRUE(readded->welcome);
  ASSERT_NO_FATAL_FAILURE(deliver(1, readded->commit));
  std::vector<std::pair<size_t, KeyPackageBundle>> carol;
  carol.emplace_back(2, std::move(carol_package));
  ASSERT_NO_FATAL_FAILURE(welcome(*readded->welcome, carol, 1));
  expect_agreement("carol added back on the service's proposal");

  // Carol's device loses its state and rejoins by external commit, removing its stale leaf.
  const LeafIndex stale = device(2).own_leaf();
  groups_[2].reset();
  auto rejoined = rejoin(2, 0, {stale});
  ASSERT_TRUE(rejoined) << rejoined.error().message();
  ASSERT_NO_FATAL_FAILURE(deliver(2, rejoined->commit, false));
  groups_[2].emplace(std::move(rejoined->group));
  expect_agreement("carol rejoined by external commit");
  const auto members = device(0).members();
  EXPECT_EQ(members.size(), kDevices);
  EXPECT_EQ(std::count_if(members.begin(), members.end(),
                          [&](const Member& m) { return m.credential == members_[2].credential; }),
            1)
      << "carol's device must hold exactly one leaf";

  // A commit with a path from each member, in turn.
  for (size_t committer = 0; committer < kDevices; ++committer) {
    auto committed_path = device(committer).commit(path_only(), members_[committer].signature_seed.view());
    ASSERT_TRUE(committed_path) << committed_path.error().message();
    ASSERT_NO_FATAL_FAILURE(deliver(committer, committed_path->commit));
    expect_agreement(std::string("final path from ") + kNames[committer]);
  }
  EXPECT_EQ(device(0).epoch(), Epoch(9));
}

// --- hostile input --------------------------------------------------------------------------------

MlsMessage tampered(const MlsMessage& message, const std::function<void(PublicMessage&)>& change) {
  MlsMessage copy = sent(message);
  change(std::get<PublicMessage>(copy.body));
  return copy;
}

void flip_last(Bytes& bytes) {
  ASSERT_FALSE(bytes.empty());
  bytes.back() ^= 0x01;
}

TEST_P(GroupScenarioTest, HostileHandshakeIsRefusedAndChangesNothing) {
  ASSERT_NO_FATAL_FAILURE(three_devices());
  Group& bob = device(1);
  const Bytes bob_before = saved_group(bob);
  const PublicGroup observer_before = *observer_;

  // Alice's commit of the current epoch, and one of a later epoch.
  auto current = device(0).commit(path_only(), members_[0].signature_seed.view());
  ASSERT_TRUE(current) << current.error().message();
  const Bytes current_bytes = encode_bytes(current->commit).value();
  Group alice_ahead = [&] {
    Storage storage;
    EXPECT_TRUE(device(0).save(storage));
    return std::move(**Group::load(storage, device(0).group_id()));
  }();
  ASSERT_TRUE(alice_ahead.commit(path_only(), members_[0].signature_seed.view()));
  ASSERT_TRUE(alice_ahead.merge_pending_commit());
  auto ahead = alice_ahead.commit(path_only(), members_[0].signature_seed.view());
  ASSERT_TRUE(ahead) << ahead.error().message();
  // A new device's external commit, whose confirmation tag only a member can check.
  const TestMember dave = fixture::make_member("dave");
  ExternalJoinRequest dave_request{device(0).group_info(members_[0].signature_seed.view(), false).value(),
                                   device(0).ratchet_tree(),
                                   MemberIdentity{dave.credential, default_capabilities(), {}},
                                   {},
                                   fixture::kNow};
  auto dave_join = Group::join_by_external_commit(suite_, dave_request, dave.signature_seed.view());
  ASSERT_TRUE(dave_join) << dave_join.error().message();
  // The service's proposal with a broken signature: no membership tag covers it.
  const MlsMessage forged_proposal =
      tampered(service_proposal(Proposal{Remove{LeafIndex(2)}}), [](PublicMessage& m) { flip_last(m.auth.signature); });

  // What bob's group says, and what the observer says when it can tell at all (it holds no epoch
  // keys, so neither tag means anything to it).
  struct Case {
    std::string name;
    MlsMessage message;
    ErrorCode code;          // what bob's group tells; kUnspecified for another refusal
    bool observer_can_tell;  // whether the observer refuses it too
    ErrorCode observer_code = ErrorCode::Unspecified;
  };
  std::vector<Case> cases;
  cases.push_back(
      {"a commit of a later epoch", sent(ahead->commit), ErrorCode::WrongEpoch, true, ErrorCode::WrongEpoch});
  cases.push_back(
      {"a commit of a past epoch",
       tampered(current->commit, [](PublicMessage& m) { m.content.epoch = Epoch(m.content.epoch.value - 1); }),
       ErrorCode::WrongEpoch, true, ErrorCode::WrongEpoch});
  cases.push_back({"a bad signature", tampered(current->commit, [](PublicMessage& m) { flip_last(m.auth.signature); }),
                   ErrorCode::Unspecified, true});
  cases.push_back({"a wrong confirmation tag",
                   tampered(current->commit, [](PublicMessage& m) { flip_last(*m.auth.confirmation_tag); }),
                   ErrorCode::Unspecified, false});
  cases.push_back({"a wrong confirmation tag on an external commit",
                   tampered(dave_join->commit, [](PublicMessage& m) { flip_last(*m.auth.confirmation_tag); }),
                   ErrorCode::Unspecified, false});
  cases.push_back({"a bad signature on an external commit",
                   tampered(dave_join->commit, [](PublicMessage& m) { flip_last(m.auth.signature); }),
                   ErrorCode::Unspecified, true});
  cases.push_back({"a wrong membership tag",
                   tampered(current->commit, [](PublicMessage& m) { flip_last(*m.membership_tag); }),
                   ErrorCode::Unspecified, false});
  cases.push_back({"a commit for another group",
                   tampered(current->commit, [](PublicMessage& m) { m.content.group_id.push_back(0x21); }),
                   ErrorCode::WrongGroup, true, ErrorCode::WrongGroup});
  cases.push_back({"an external proposal with a bad signature", sent(forged_proposal), ErrorCode::Unspecified, false});

  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto processed = bob.process(c.message, scenario_rules());
    ASSERT_FALSE(processed) << "bob accepted it";
    EXPECT_EQ(processed.error().code(), c.code) << processed.error().message();
    EXPECT_EQ(processed.error().kind(), kind_of(c.code)) << processed.error().message();
    EXPECT_EQ(saved_group(bob), bob_before) << "a refused message changed bob's group";
    if (c.observer_can_tell) {
      auto applied = observer_->apply_public_commit(public_message(c.message), rules_at(fixture::kNow));
      ASSERT_FALSE(applied) << "the observer accepted it";
      EXPECT_EQ(applied.error().code(), c.observer_code) << applied.error().message();
      EXPECT_EQ(applied.error().kind(), kind_of(c.observer_code)) << applied.error().message();
      EXPECT_TRUE(*observer_ == observer_before) << "a refused commit changed the observer";
    }
  }

  // Truncated at every length: never read as a message, or refused when it is.
  for (size_t length = 0; length < current_bytes.size(); ++length) {
    auto decoded = decode_mls_message(ByteView(current_bytes.data(), length));
    if (decoded) {
      EXPECT_FALSE(bob.process(*decoded, scenario_rules())) << "truncated to " << length;
    }
    EXPECT_FALSE(decoded) << "a truncation to " << length << " bytes decoded";
  }
  EXPECT_EQ(saved_group(bob), bob_before);

  // The genuine commits still go through afterwards.
  auto genuine = bob.process(sent(current->commit), scenario_rules());
  ASSERT_TRUE(genuine) << genuine.error().message();
  auto external = bob.process(sent(dave_join->commit), scenario_rules());
  EXPECT_TRUE(external) << external.error().message();
}

// A parent node whose parent hash no longer matches: bob's path left node 1 with one.
RatchetTreeNodes with_bad_parent_hash(RatchetTreeNodes nodes) {
  for (size_t i = 1; i < nodes.nodes.size(); i += 2) {
    if (!nodes.nodes[i]) continue;
    auto& parent = std::get<ParentNode>(nodes.nodes[i]->value);
    if (parent.parent_hash.empty()) continue;
    parent.parent_hash.back() ^= 0x01;
    return nodes;
  }
  ADD_FAILURE() << "the tree has no parent node with a parent hash";
  return nodes;
}

TEST_P(GroupScenarioTest, TreeWithABadParentHashIsRefusedOnJoin) {
  ASSERT_NO_FATAL_FAILURE(three_devices());
  const RatchetTreeNodes bad_tree = with_bad_parent_hash(device(0).ratchet_tree());
  const TestMember dave = fixture::make_member("dave");

  // By Welcome with the altered tree handed in: the GroupInfo's tree hash covers every parent
  // hash, so the tree is refused, and the key package stays in the store.
  const KeyPackageBundle dave_package = fixture::make_key_package(suite_, dave);
  auto added = device(0).commit(adding({dave_package.key_package}), members_[0].signature_seed.view());
  ASSERT_TRUE(added) << added.error().message();
  RatchetTreeNodes next_bad = with_bad_parent_hash(device(0).pending_commit()->next_public().tree().to_nodes());
  Storage storage;
  ASSERT_TRUE(put_key_package(storage, suite_, dave_package));
  const auto entries_before = storage.entries().size();
  auto joined = Group::join_welcome(storage, std::get<Welcome>(sent(*added->welcome).body), WelcomeJoin{next_bad, {}});
  ASSERT_FALSE(joined) << "a Welcome join accepted a tree with a bad parent hash";
  EXPECT_EQ(joined.error().kind(), ErrorKind::Invalid) << joined.error().message();
  EXPECT_EQ(storage.entries().size(), entries_before);
  EXPECT_TRUE(
      get_key_package(storage, suite_.make_key_package_ref(encode_bytes(dave_package.key_package).value()).value())
          .value()
          .has_value())
      << "a refused Welcome must leave the key package in the store";

  // By a Welcome whose GroupInfo its signer made over the altered tree (a committer gone wrong):
  // everything checks out but the parent hash.
  auto forged_welcome = [&](const RatchetTreeNodes& nodes) -> Result<Welcome> {
    GroupContext context = device(0).pending_commit()->next_public().context();
    context.tree_hash = tree_hash(PublicTree::from_nodes(nodes).value(), suite_.kdf()).value();
    const SecretBytes joiner_secret = crypto::random_bytes(suite_.kdf().hash_size());
    auto keys = join_epoch(suite_.kdf(), joiner_secret.view(), suite_.kdf().zero_secret().view(),
                           encode_bytes(context).value());
    if (!keys) return std::unexpected(keys.error());
    GroupInfo forged{context, {}, {}, device(0).own_leaf(), {}};
    forged.confirmation_tag =
        confirmation_tag(suite_.kdf(), keys->secrets.confirmation_key.view(), context.confirmed_transcript_hash)
            .value();
    if (auto signed_info = sign_group_info(suite_, forged, members_[0].signature_seed.view()); !signed_info)
      return std::unexpected(signed_info.error());
    const GroupSecrets secrets{joiner_secret.clone(), std::nullopt, {}};
    const std::array<WelcomeRecipient, 1> recipients = {WelcomeRecipient{dave_package.key_package, secrets}};
    return seal_welcome(suite_, forged, keys->welcome_secret.view(), recipients);
  };
  auto forged = forged_welcome(next_bad);
  ASSERT_TRUE(forged) << forged.error().message();
  auto forged_join = Group::join_welcome(storage, *forged, WelcomeJoin{next_bad, {}});
  ASSERT_FALSE(forged_join) << "a Welcome join accepted a signed tree with a bad parent hash";
  EXPECT_EQ(forged_join.error().kind(), ErrorKind::Invalid) << forged_join.error().message();
  EXPECT_EQ(storage.entries().size(), entries_before) << "a refused Welcome changed the store";

  // By external commit, from a GroupInfo signed over the altered tree: only the parent hash is
  // wrong.
  GroupInfo info = device(0).group_info(members_[0].signature_seed.view(), false).value();
  info.group_context.tree_hash = tree_hash(PublicTree::from_nodes(bad_tree).value(), suite_.kdf()).value();
  ASSERT_TRUE(sign_group_info(suite_, info, members_[0].signature_seed.view()));
  ExternalJoinRequest request{
      std::move(info), bad_tree, MemberIdentity{dave.credential, default_capabilities(), {}}, {}, fixture::kNow};
  auto external = Group::join_by_external_commit(suite_, request, dave.signature_seed.view());
  ASSERT_FALSE(external) << "an external join accepted a tree with a bad parent hash";
  EXPECT_EQ(external.error().kind(), ErrorKind::Invalid) << external.error().message();

  // The same forgery over the true tree is a Welcome that joins: only the parent hash failed above.
  const RatchetTreeNodes true_tree = device(0).pending_commit()->next_public().tree().to_nodes();
  auto control = forged_welcome(true_tree);
  ASSERT_TRUE(control) << control.error().message();
  auto control_join = Group::join_welcome(storage, *control, WelcomeJoin{true_tree, {}});
  EXPECT_TRUE(control_join) << control_join.error().message();
}

INSTANTIATE_TEST_SUITE_P(Suites, GroupScenarioTest, ::testing::Values(fixture::kClassic, fixture::kPostQuantum),
                         fixture::suite_name);

}  // namespace
}  // namespace corvane::mls
