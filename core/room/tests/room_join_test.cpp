// Creating a room's group and joining one from a Welcome.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "crypto/ed25519.h"
#include "groupbase/clock.h"
#include "groupbase/proposal_rules.h"
#include "groupbase/state_pack.h"
#include "keys/base64.h"
#include "mls/codec/codec.h"
#include "mls/group/group.h"
#include "mls/keypackages/key_package_builder.h"
#include "mls/messages/extensions.h"
#include "mls/messages/group_info.h"
#include "mls/schedule/suite.h"
#include "room/credential.h"
#include "room/key_packages.h"
#include "room/record.h"
#include "room/room.h"
#include "room/room_group.h"
#include "room/saved_state.h"
#include "room/tests/room_fixture.h"

namespace corvane::room {
namespace {

using testing::authority;
using testing::make_device;
using testing::test_clock;

// Exercises how a room starts a group, replaces it and joins one from a Welcome, checking the
// room's epoch number, its keys and what its saved storage holds. The fixture plays the inviting
// side with a plain MLS group: it commits the adds, merges, and hands the Welcome and the ratchet
// tree over separately, and the tests feed both to a room together with a key package store. The
// helpers at the top unpack a saved room to see which entries really lie in it. A room's epoch is
// the base it is given plus the MLS epoch, which is 0 for a new group and 1 after the single
// commit that invites Bob. Joins that fail are checked as closely as joins that work, since they
// must leave the key package store as it was.
constexpr std::string_view kJoinRoomId = "room-join";
// The same instant twice: rooms and proposal rules take milliseconds, key package lifetimes take
// seconds. The two must change together, or packages would be dated apart from the joins that use
// them.
constexpr int64_t kJoinNow = 1'750'000'000'000;
constexpr uint64_t kJoinNowSeconds = 1'750'000'000;
// Derived from a fixed seed, so the external sender is the same in each run and the tests can
// compare against it.
const crypto::Bytes kJoinServiceKey = *crypto::ed25519_public_key(crypto::Bytes(32, 0x5e));
const crypto::Bytes kGroupId(32, 0x47);

// A device whose certificate the authority signed for another organisation.
Device other_org_device(std::string user, std::string device, uint8_t seed_byte) {
  return make_device(std::move(user), std::move(device), seed_byte, "org-2");
}

crypto::Bytes encoded_message(const mls::MlsMessage& message) { return encode_message(message).value(); }

// Whether the room's saved storage holds a key package's entry: their keys begin "key_package/",
// which base64 writes as below.
bool holds_key_package_entries(const Room& room) {
  const auto json = groupbase::state::unpack(room.save().view()).value();
  const std::string text(json.begin(), json.end());
  // The twelve bytes of the prefix fill four whole base64 groups, so these sixteen characters come
  // out the same whatever follows the slash. The leading quote ties the match to the start of a
  // JSON string, so the same text in the middle of another value does not count.
  return text.find("\"a2V5X3BhY2thZ2Uv") != std::string::npos;
}

// The groups whose state the room's saved storage holds, by group id.
std::vector<crypto::Bytes> stored_groups(const Room& room) {
  const auto json = groupbase::state::unpack(room.save().view()).value();
  const Saved saved = read_saved_room(json.view()).value();
  // The storage key of an empty group id is the bare prefix that the group entries share, so what
  // follows it in a real key is the group id.
  const crypto::Bytes prefix = mls::Group::storage_key({});
  std::vector<crypto::Bytes> groups;
  for (const groupbase::StorageText& entry : saved.storage) {
    const crypto::Bytes key = keys::from_base64(entry.key, keys::kBase64Standard).value();
    // The size check comes first because std::equal reads as many bytes from the key as the prefix
    // has, and would run past the end of a shorter one.
    if (key.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), key.begin())) {
      groups.emplace_back(key.begin() + static_cast<std::ptrdiff_t>(prefix.size()), key.end());
    }
  }
  return groups;
}

class RoomJoin : public ::testing::TestWithParam<groupbase::Suite::Value> {
 protected:
  [[nodiscard]] groupbase::Suite suite() const { return GetParam(); }

  // A bare MLS group of `creator`, so that Welcomes of any shape can be made.
  mls::Group bare_group(const Device& creator) {
    // The group takes kGroupId and names the service as external sender, as the rooms made here
    // do. Its creator's leaf is dated kJoinNowSeconds, in step with the key packages that are
    // invited into it.
    auto group = mls::Group::create(provider_, kGroupId,
                                    {credential_with_key(creator)->credential, mls::default_capabilities(), {}},
                                    mls::key_package_lifetime(kJoinNowSeconds), creator.seed.view(),
                                    {external_senders_extension(kJoinServiceKey).value()});
    EXPECT_TRUE(group) << group.error().message();
    return std::move(*group);
  }

  struct Invitation {
    crypto::Bytes welcome;
    crypto::Bytes tree;
  };

  // `group` adds the key packages and merges at once.
  static Invitation invite(mls::Group& group, const Device& committer, const std::vector<crypto::Bytes>& packages) {
    mls::CommitRequest request;
    for (const auto& package : packages) {
      // Key packages arrive as encoded bytes and are taken in as of the same time they were
      // generated for, so their lifetimes hold.
      request.adds.push_back(testing::valid_key_package(package, kJoinNowSeconds));
    }
    request.rules = groupbase::room_proposal_rules(kJoinNow);
    auto messages = group.commit(request, committer.seed.view());
    EXPECT_TRUE(messages) << messages.error().message();
    // The merge has to come before the tree is written out. The Welcome describes the group after
    // the commit, so a tree taken earlier would lack the new leaves and would not match it.
    EXPECT_TRUE(group.merge_pending_commit());
    mls::Writer tree;
    group.ratchet_tree().encode(tree);
    // The Welcome does not carry the tree itself, so a joiner needs both halves.
    return {encoded_message(*messages->welcome), tree.take()};
  }

  mls::SuiteProvider provider_ = mls::SuiteProvider::of(groupbase::Suite(GetParam()).cipher_suite()).value();
  Device alice_ = make_device("alice", "alice-laptop", 0x11);
  Device bob_ = make_device("bob", "bob-laptop", 0x22);
};

// The lifetime of the first leaf of the room's tree: the creator's own, which the group was made with.
mls::Lifetime first_leaf_lifetime(const Room& room) {
  // MLS stores leaves at the even node positions, so node 0 is leaf 0, the creator. Only a leaf
  // that came from a key package has a lifetime: once the creator commits, its leaf source changes
  // and the std::get below would throw. Use this on rooms whose creator has not yet committed.
  const auto tree = mls::decode_bytes<mls::RatchetTreeNodes>(room.ratchet_tree().value()).value();
  const auto& leaf = std::get<mls::LeafNode>(tree.nodes.at(0)->value);
  return std::get<mls::KeyPackageLeaf>(leaf.source).lifetime;
}

TEST_P(RoomJoin, TheRoomsClockDatesWhatItIsHandedNoTimeFor) {
  // Two clocks a hundred days apart: a key package made at the first has run out at the second,
  // and candidates refuse it.
  constexpr int64_t kLater = kJoinNow + int64_t{100} * 24 * 60 * 60 * 1000;
  const crypto::Bytes package = KeyPackages::create().generate(bob_, suite(), kJoinNowSeconds).value();
  // A refusal becomes an empty optional, which keeps it apart from a call that succeeds with zero
  // candidates.
  const auto candidates_at_clock = [&](const Room& room) {
    const auto found = room.candidates(std::vector<crypto::Bytes>{package});
    return found ? std::optional<size_t>(found->size()) : std::nullopt;
  };
  const struct {
    const char* name;
    int64_t clock;
    std::optional<size_t> candidates;
  } cases[] = {{"the key package's day", kJoinNow, 1}, {"a hundred days on", kLater, std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto room = Room::create(std::string(kJoinRoomId), alice_, authority(), groupbase::fixed_clock(c.clock), kGroupId,
                             kJoinServiceKey, suite(), RoomEpoch{0}, "full");
    ASSERT_TRUE(room) << room.error().message();
    // The founder's leaf is dated by the clock the room was made with.
    EXPECT_EQ(first_leaf_lifetime(*room), mls::key_package_lifetime(groupbase::unix_seconds(c.clock)));
    EXPECT_EQ(candidates_at_clock(*room), c.candidates);

    // A loaded room reads the clock it is loaded with, not the one it was saved under.
    const int64_t other = c.clock == kJoinNow ? kLater : kJoinNow;
    auto loaded = Room::load(room->save().view(), alice_, authority(), groupbase::fixed_clock(other));
    ASSERT_TRUE(loaded) << loaded.error().message();
    // The expectation flips with the clock. A room made at kJoinNow finds one candidate and,
    // loaded at kLater, refuses; the one made at kLater refuses and, loaded at kJoinNow, finds
    // one.
    EXPECT_EQ(candidates_at_clock(*loaded), c.candidates ? std::nullopt : std::optional<size_t>(1));
    // A time handed in wins over the clock.
    EXPECT_EQ(loaded->candidates(std::vector<crypto::Bytes>{package}, kJoinNow).value().size(), 1U);
  }
}

TEST_P(RoomJoin, CreatePutsTheEpochKeyUnderTheBase) {
  auto room = Room::create(std::string(kJoinRoomId), alice_, authority(), test_clock(), kGroupId, kJoinServiceKey,
                           suite(), RoomEpoch{7}, "full");
  ASSERT_TRUE(room) << room.error().message();
  // A new MLS group is at epoch 0, so a base of 7 gives room epoch 7 + 0 = 7, and the epoch key is
  // filed under that number.
  EXPECT_EQ(room->epoch().value(), std::optional<RoomEpoch>(RoomEpoch{7}));
  EXPECT_EQ(room->suite(), suite());
  EXPECT_EQ(room->history_mode(), "full");
  EXPECT_TRUE(room->history_authenticated());
  ASSERT_EQ(room->keys().epochs.size(), 1U);
  ASSERT_TRUE(room->keys().epochs.contains(RoomEpoch{7}));
  EXPECT_EQ(room->keys().epochs.at(RoomEpoch{7}).size(), suite().key_size());
  // Creating the group yields an epoch key but no room key, so there is no generation to name yet.
  EXPECT_EQ(room->keys().generation, std::optional<Generation>());
  EXPECT_FALSE(room->keys().epoch_at);

  // The service is the one external sender; the room's GroupInfo carries the tree.
  const auto message = mls::decode_mls_message(room->group_info().value()).value();
  const auto& info = std::get<mls::GroupInfo>(message.body);
  EXPECT_NE(mls::find_extension(info.extensions, mls::ExtensionType::RatchetTree), nullptr);
  const auto senders = mls::read_extension<mls::ExternalSenders>(info.group_context.extensions).value();
  ASSERT_TRUE(senders);
  ASSERT_EQ(senders->senders.size(), 1U);
  EXPECT_EQ(senders->senders[0].signature_key, kJoinServiceKey);
  EXPECT_EQ(senders->senders[0].credential, mls::Credential::basic(crypto::to_bytes(crypto::as_bytes("corvane-chat"))));
  // The tree is an extension of the GroupInfo, not of the group context, where the external
  // senders stand alone.
  EXPECT_EQ(info.group_context.extensions.size(), 1U);

  // The group survives a restart.
  auto loaded = Room::load(room->save().view(), alice_, authority(), test_clock());
  ASSERT_TRUE(loaded) << loaded.error().message();
  EXPECT_EQ(loaded->epoch().value(), std::optional<RoomEpoch>(RoomEpoch{7}));
}

TEST_P(RoomJoin, SuccessorGroupKeepsAHeldKeyOfItsFirstEpoch) {
  auto room = Room::create(std::string(kJoinRoomId), alice_, authority(), test_clock(), kGroupId, kJoinServiceKey,
                           suite(), RoomEpoch{3}, "full");
  ASSERT_TRUE(room);
  // Copied out before the next call, because create_group works on the same key map that this is
  // compared with afterwards.
  const crypto::Bytes held = crypto::to_bytes(room->keys().epochs.at(RoomEpoch{3}).view());
  ASSERT_TRUE(room->create_group(crypto::Bytes(32, 0x48), kJoinServiceKey, suite(), RoomEpoch{3}));
  EXPECT_EQ(crypto::to_bytes(room->keys().epochs.at(RoomEpoch{3}).view()), held);
  // The second group started at 3 + 0, a number whose key was already held, so that key stayed.
  // This one starts at 4, which is new, so a second key is added.
  ASSERT_TRUE(room->create_group(crypto::Bytes(32, 0x49), kJoinServiceKey, suite(), RoomEpoch{4}));
  EXPECT_EQ(room->keys().epochs.size(), 2U);
  EXPECT_EQ(room->epoch().value(), std::optional<RoomEpoch>(RoomEpoch{4}));
}

TEST_P(RoomJoin, ReplacedGroupsLeaveNoStateBehind) {
  const crypto::Bytes successor(32, 0x48);
  auto room = Room::create(std::string(kJoinRoomId), alice_, authority(), test_clock(), kGroupId, kJoinServiceKey,
                           suite(), RoomEpoch{0}, "full");
  ASSERT_TRUE(room);
  EXPECT_EQ(stored_groups(*room), std::vector<crypto::Bytes>{kGroupId});
  // Creating the same group again writes over its entry.
  ASSERT_TRUE(room->create_group(kGroupId, kJoinServiceKey, suite(), RoomEpoch{0}));
  EXPECT_EQ(stored_groups(*room), std::vector<crypto::Bytes>{kGroupId});
  ASSERT_TRUE(room->create_group(successor, kJoinServiceKey, suite(), RoomEpoch{1}));
  EXPECT_EQ(stored_groups(*room), std::vector<crypto::Bytes>{successor});

  // Bob held the successor group and joins Alice's first one from a Welcome.
  Room bob_room = Room::create(std::string(kJoinRoomId), bob_, authority(), test_clock(), successor, kJoinServiceKey,
                               suite(), RoomEpoch{1}, "full")
                      .value();
  // This group has kGroupId while Bob's room holds the successor, so the join has to swap one
  // stored group for another.
  mls::Group alice = bare_group(alice_);
  KeyPackages packages = KeyPackages::create();
  const Invitation invitation = invite(alice, alice_, {packages.generate(bob_, suite(), kJoinNowSeconds).value()});
  ASSERT_TRUE(
      bob_room.join_welcome(invitation.welcome, packages, RoomEpoch{0}, kJoinNow, crypto::ByteView(invitation.tree)));
  EXPECT_EQ(stored_groups(bob_room), std::vector<crypto::Bytes>{kGroupId});
  auto reloaded = Room::load(bob_room.save().view(), bob_, authority(), test_clock());
  ASSERT_TRUE(reloaded);
  // The number alone would not show the change: the group Bob left was at 1 + 0 and the one he
  // joined is at 0 + 1. The stored group id checked above tells them apart.
  EXPECT_EQ(reloaded->epoch().value(), std::optional<RoomEpoch>(RoomEpoch{1}));
}

TEST_P(RoomJoin, WelcomeConsumesOnlyTheUsedKeyPackage) {
  mls::Group alice = bare_group(alice_);
  KeyPackages packages = KeyPackages::create();
  const crypto::Bytes used = packages.generate(bob_, suite(), kJoinNowSeconds).value();
  ASSERT_TRUE(packages.generate(bob_, suite(), kJoinNowSeconds));
  // One entry per key package, which lets the later counts show how many were used up.
  ASSERT_EQ(packages.storage().storage.entries().size(), 2U);
  const Invitation invitation = invite(alice, alice_, {used});

  auto room = Room::join(std::string(kJoinRoomId), bob_, authority(), test_clock(), invitation.welcome, packages,
                         RoomEpoch{10}, kJoinNow, crypto::ByteView(invitation.tree));
  ASSERT_TRUE(room) << room.error().message();
  // Base 10 plus MLS epoch 1, the epoch that Alice's adding commit led to.
  EXPECT_EQ(room->epoch().value(), std::optional<RoomEpoch>(RoomEpoch{11}));
  EXPECT_EQ(room->suite(), suite());
  EXPECT_EQ(room->keys().epoch_at, std::optional<int64_t>(kJoinNow));
  // Alice has already merged her commit, so she exports from the same epoch Bob joined at, and
  // both sides must reach the same bytes.
  const auto expected = export_epoch_key(alice, kJoinRoomId, suite()).value();
  ASSERT_TRUE(room->keys().epochs.contains(RoomEpoch{11}));
  EXPECT_EQ(crypto::to_bytes(room->keys().epochs.at(RoomEpoch{11}).view()), crypto::to_bytes(expected.view()));

  // The other key package stays with the key packages, and none was left in the room.
  EXPECT_EQ(packages.storage().storage.entries().size(), 1U);
  EXPECT_FALSE(holds_key_package_entries(*room));
  auto reloaded = Room::load(room->save().view(), bob_, authority(), test_clock());
  ASSERT_TRUE(reloaded) << reloaded.error().message();
  EXPECT_EQ(reloaded->epoch().value(), std::optional<RoomEpoch>(RoomEpoch{11}));

  // A second Welcome for the used key package finds nothing.
  mls::Group again = bare_group(alice_);
  // A fresh group can still invite the used package, since its public bytes are enough for that.
  // Only Bob's side fails, because his store no longer holds the entry.
  const Invitation second = invite(again, alice_, {used});
  auto retry = Room::join(std::string(kJoinRoomId), bob_, authority(), test_clock(), second.welcome, packages,
                          RoomEpoch{0}, kJoinNow, crypto::ByteView(second.tree));
  ASSERT_FALSE(retry);
  EXPECT_EQ(retry.error().kind(), Error::Kind::Mls);
  EXPECT_EQ(packages.storage().storage.entries().size(), 1U);
}

TEST_P(RoomJoin, RefusedWelcomesKeepTheKeyPackagesAndTheRoom) {
  mls::Group alice = bare_group(alice_);
  KeyPackages packages = KeyPackages::create();
  const crypto::Bytes package = packages.generate(bob_, suite(), kJoinNowSeconds).value();
  const Invitation invitation = invite(alice, alice_, {package});
  const auto group_info = encoded_message(mls::MlsMessage{alice.group_info(alice_.seed.view(), false).value()});
  // The tree is right up to its last byte, so this case fails only if the decoder insists on using
  // up all its input.
  crypto::Bytes long_tree = invitation.tree;
  long_tree.push_back(0);

  struct Case {
    std::string name;
    crypto::Bytes welcome;
    std::optional<crypto::Bytes> tree;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"a GroupInfo", group_info, invitation.tree, "not a welcome"},
      {"a tree with a byte too many", invitation.welcome, long_tree, "ratchet tree"},
  };
  // Each case gets a fresh room but shares one store, so a refusal that used up the key package
  // would also spoil the cases after it and the join at the end.
  for (const Case& c : cases) {
    Room room = Room::empty(std::string(kJoinRoomId), bob_, authority(), test_clock());
    std::optional<crypto::ByteView> tree;
    // The view borrows the bytes of the case, which outlive the call.
    if (c.tree) tree = crypto::ByteView(*c.tree);
    auto joined = room.join_welcome(c.welcome, packages, RoomEpoch{5}, kJoinNow, tree);
    ASSERT_FALSE(joined) << c.name;
    EXPECT_EQ(joined.error().message(), c.message) << c.name;
    EXPECT_FALSE(room.in_group()) << c.name;
    // The base handed in is in place even though the join was refused, so only the group is
    // absent.
    EXPECT_EQ(room.keys().epoch_base, RoomEpoch{5}) << c.name;
    EXPECT_EQ(packages.storage().storage.entries().size(), 1U) << c.name;
    EXPECT_FALSE(holds_key_package_entries(room)) << c.name;
  }

  // A Welcome for a key package the store does not hold.
  KeyPackages others = KeyPackages::create();
  ASSERT_TRUE(others.generate(bob_, suite(), kJoinNowSeconds));
  Room room = Room::empty(std::string(kJoinRoomId), bob_, authority(), test_clock());
  auto joined =
      room.join_welcome(invitation.welcome, others, RoomEpoch{0}, kJoinNow, crypto::ByteView(invitation.tree));
  ASSERT_FALSE(joined);
  EXPECT_EQ(joined.error().kind(), Error::Kind::Mls);
  EXPECT_EQ(others.storage().storage.entries().size(), 1U);
  EXPECT_FALSE(holds_key_package_entries(room));

  // The right store, once the refusals are over, still joins.
  EXPECT_TRUE(
      room.join_welcome(invitation.welcome, packages, RoomEpoch{0}, kJoinNow, crypto::ByteView(invitation.tree)));
  // The room that joins here had just refused the same Welcome with the other store, so a refusal
  // does not bar a later attempt. Success takes the store's only entry.
  EXPECT_TRUE(packages.storage().storage.empty());
}

TEST_P(RoomJoin, WelcomeWithoutATreeNeedsOneHandedIn) {
  mls::Group alice = bare_group(alice_);
  KeyPackages packages = KeyPackages::create();
  const crypto::Bytes package = packages.generate(bob_, suite(), kJoinNowSeconds).value();
  const Invitation invitation = invite(alice, alice_, {package});
  Room room = Room::empty(std::string(kJoinRoomId), bob_, authority(), test_clock());
  auto joined = room.join_welcome(invitation.welcome, packages, RoomEpoch{0}, kJoinNow, std::nullopt);
  ASSERT_FALSE(joined);
  EXPECT_EQ(joined.error().kind(), Error::Kind::Mls);
  EXPECT_EQ(packages.storage().storage.entries().size(), 1U);
}

TEST_P(RoomJoin, MemberOfAnotherOrganisationRefusesTheJoin) {
  const Device mallory = other_org_device("mallory", "mallory-phone", 0x44);
  // Mallory creates the group, so her leaf is already in the tree Bob receives, and the join is
  // refused over a member other than the one joining.
  mls::Group group = bare_group(mallory);
  KeyPackages packages = KeyPackages::create();
  const crypto::Bytes package = packages.generate(bob_, suite(), kJoinNowSeconds).value();
  const Invitation invitation = invite(group, mallory, {package});
  Room room = Room::empty(std::string(kJoinRoomId), bob_, authority(), test_clock());
  auto joined =
      room.join_welcome(invitation.welcome, packages, RoomEpoch{0}, kJoinNow, crypto::ByteView(invitation.tree));
  ASSERT_FALSE(joined);
  EXPECT_EQ(joined.error().message(), "a member without a valid Corvane certificate");
  EXPECT_FALSE(room.in_group());
  // The key package was not used up by a join that failed.
  EXPECT_EQ(packages.storage().storage.entries().size(), 1U);

  // Joining the same group by external commit fails alike, leaving no group.
  const auto info = encoded_message(mls::MlsMessage{group.group_info(mallory.seed.view(), true).value()});
  // No key package store is passed on this path, yet the check on the members gives the same
  // message as for the Welcome.
  auto external = room.join_by_external_commit(info, {}, RoomEpoch{0}, kJoinNow, std::nullopt);
  ASSERT_FALSE(external);
  EXPECT_EQ(external.error().message(), "a member without a valid Corvane certificate");
  EXPECT_FALSE(room.in_group());
}

// Runs each test once per suite. The name function replaces the numeric suffix that GoogleTest
// would otherwise give, so a failure shows which suite it came from.
INSTANTIATE_TEST_SUITE_P(Suites, RoomJoin, ::testing::Values(groupbase::Suite::Classic, groupbase::Suite::PostQuantum),
                         [](const ::testing::TestParamInfo<groupbase::Suite::Value>& suite) {
                           return std::string(groupbase::Suite(suite.param).name());
                         });

}  // namespace
}  // namespace corvane::room
