// Applying other members' commits and the service's proposals. Alice is a bare MLS member of the
// room's group, so that commits of every shape can be made; Bob is the Room under test.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "crypto/ed25519.h"
#include "keys/base64.h"
#include "mls/codec/codec.h"
#include "mls/group/group.h"
#include "mls/keypackages/key_package_builder.h"
#include "mls/protection/content_auth.h"
#include "mls/protection/public_message_protection.h"
#include "mls/schedule/suite.h"
#include "room/credential.h"
#include "room/key_material.h"
#include "room/key_packages.h"
#include "room/record.h"
#include "room/room.h"
#include "room/room_group.h"
#include "room/tests/bare_member_fixture.h"
#include "room/tests/room_fixture.h"

namespace corvane::room {
namespace {

using testing::admit_all;
using testing::admit_none;
using testing::authority;
using testing::bytes_of;
using testing::encoded;
using testing::foreign_device;
using testing::kNow;
using testing::kRoomId;
using testing::make_device;
using testing::test_clock;

// Alice's group moves on as soon as alice_commit returns, so Bob has to be given her commits in
// the order they were made. A commit he refuses leaves the two of them in different epochs. Each
// test runs once for each suite listed at the end.
class RoomApply : public testing::BareMemberRoom {};

// These checks do not stop the test, so callers assert the size of the list before they index into
// it.
void expect_change(const DeviceChange& change, std::string_view device, std::string_view user, bool added,
                   bool admitted) {
  EXPECT_EQ(change.device, device);
  EXPECT_EQ(change.user, user);
  EXPECT_EQ(change.added, added);
  EXPECT_EQ(change.admitted, admitted);
}

TEST_P(RoomApply, MemberCommitsMoveTheRoomAndReportDevices) {
  expect_bob_follows_alice();

  // The admission test decides `admitted` of an added device.
  const crypto::Bytes add_carol = encoded(alice_commit(adds({key_package_of(carol_)})).commit);
  // Turning a device down does not refuse the commit: Bob still moves to the new epoch, and the
  // answer is only reported in the change.
  const std::vector<DeviceChange> added = applied(add_carol, admit_none);
  ASSERT_EQ(added.size(), 1U);
  expect_change(added[0], "carol-phone", "carol", true, false);
  expect_bob_follows_alice();
  EXPECT_EQ(bob().keys().epoch_at, kNow + 1000);

  // A device of a user who keeps another one in the room is reported once, as removed.
  const Device tablet = make_device("carol", "carol-tablet", 0x35);
  ASSERT_EQ(applied(encoded(alice_commit(adds({key_package_of(tablet)})).commit)).size(), 1U);
  const std::vector<DeviceChange> removed = applied(encoded(alice_commit(removes({leaf_of(carol_)})).commit));
  ASSERT_EQ(removed.size(), 1U);
  // Carol's phone was added with `admitted` false, yet its removal reports true, so the earlier
  // answer is not carried over to the removal.
  expect_change(removed[0], "carol-phone", "carol", false, true);
  expect_bob_follows_alice();

  // The room's saved state carries the new epoch.
  auto loaded = Room::load(bob().save().view(), bob_, authority(), test_clock());
  ASSERT_TRUE(loaded) << loaded.error().message();
  EXPECT_EQ(loaded->epoch().value(), bob().epoch().value());
}

TEST_P(RoomApply, CommitOfAnotherEpochChangesNothing) {
  const crypto::Bytes first = encoded(alice_commit(adds({key_package_of(carol_)})).commit);
  ASSERT_TRUE(applied(first).size() == 1U);
  const crypto::SecretBytes saved = bob().save();
  const Keys& keys = bob().keys();
  // The size is copied out because `keys` refers to Bob's live state and would show any growth on
  // both sides of the comparison.
  const size_t epochs_held = keys.epochs.size();

  auto again = bob_applies(first);
  ASSERT_TRUE(again) << again.error().message();
  // apply_commit has three outcomes: an error, success with no value when the commit belongs to
  // another epoch, and success with a list of changes, which may be empty.
  EXPECT_FALSE(*again);
  // Comparing the saved bytes covers the whole stored state, and relies on save giving the same
  // bytes for the same state.
  EXPECT_EQ(bytes_of(bob().save().view()), bytes_of(saved.view()));
  EXPECT_EQ(bob().keys().epochs.size(), epochs_held);
  expect_bob_follows_alice();

  // A commit of an epoch not reached yet is not an error either.
  const crypto::Bytes second = encoded(alice_commit(removes({leaf_of(carol_)})).commit);
  // If the first commit took Bob from epoch n to n + 1, the second was made in n + 1 and this one
  // in n + 2. He skips it while he is still in n + 1, and it applies once the second has been
  // taken.
  const crypto::Bytes third = encoded(alice_commit(adds({key_package_of(carol_)})).commit);
  auto early = bob_applies(third);
  ASSERT_TRUE(early) << early.error().message();
  EXPECT_FALSE(*early);
  EXPECT_EQ(bytes_of(bob().save().view()), bytes_of(saved.view()));
  ASSERT_TRUE(applied(second).size() == 1U);
  ASSERT_TRUE(applied(third).size() == 1U);
  expect_bob_follows_alice();
}

TEST_P(RoomApply, RefusedCommitsLeaveTheEpoch) {
  const crypto::SecretBytes saved = bob().save();
  // The epoch is kept apart from the saved bytes so that the live room is checked as well as what
  // it would store.
  const std::optional<RoomEpoch> epoch = bob().epoch().value();

  // Alice's bare group checks no certificates; the room does.
  const crypto::Bytes foreign =
      encoded(alice_commit(adds({key_package_of(foreign_device("mallory", "m-1", 0x44))})).commit);
  auto refused = bob_applies(foreign);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "a member without a valid Corvane certificate");
  EXPECT_EQ(bob().epoch().value(), epoch);
  EXPECT_EQ(bytes_of(bob().save().view()), bytes_of(saved.view()));

  struct Case {
    const char* name;
    crypto::Bytes bytes;
  };
  const crypto::Bytes add = key_package_of(carol_);
  // One extra byte behind an otherwise well-formed message has to be refused, so decoding must use
  // up the whole input.
  crypto::Bytes trailing = foreign;
  trailing.push_back(0x00);
  const std::vector<Case> malformed = {
      {"garbage", crypto::Bytes{0x00, 0x01, 0x02}},
      {"bytes after the message", trailing},
      {"a key package", add},
  };
  for (const Case& item : malformed) {
    auto result = bob_applies(item.bytes);
    ASSERT_FALSE(result) << item.name;
    // Only the kind of error is fixed here; the text is printed to help when a case fails.
    EXPECT_EQ(result.error().kind(), Error::Kind::Mls) << item.name << ": " << result.error().message();
    EXPECT_EQ(bytes_of(bob().save().view()), bytes_of(saved.view())) << item.name;
  }
}

TEST_P(RoomApply, ExternalCommitMayReplaceOnlyItsOwnDevice) {
  ASSERT_EQ(applied(encoded(alice_commit(adds({key_package_of(carol_)})).commit)).size(), 1U);
  // The leaf index is read after the add, since Carol has no leaf before it. Alice makes no
  // further commit in this test, so the refused joins leave Bob in the epoch that the accepted one
  // builds on.
  const mls::LeafIndex carol_leaf = leaf_of(carol_);
  const crypto::SecretBytes saved = bob().save();

  // Dave's rejoin claims Carol's leaf as his stale one.
  const Device dave = make_device("dave", "dave-desk", 0x55);
  const mls::ExternalJoin intruder = external_join(dave, {carol_leaf});
  auto refused = bob_applies(encoded(intruder.commit));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "an external commit may only replace its own device");
  EXPECT_EQ(bytes_of(bob().save().view()), bytes_of(saved.view()));

  // An external commit stripped of its path cannot place its joiner.
  mls::ExternalJoin pathless = external_join(dave, {});
  // The path is taken out after signing, so the signature no longer fits the content. The message
  // expected below therefore needs the path check to come before a signature failure is reported.
  std::get<mls::Commit>(std::get<mls::PublicMessage>(pathless.commit.body).content.content.value).path.reset();
  auto without_path = bob_applies(encoded(pathless.commit));
  ASSERT_FALSE(without_path);
  EXPECT_EQ(without_path.error().message(), "an external commit without a path");
  EXPECT_EQ(bytes_of(bob().save().view()), bytes_of(saved.view()));

  // Carol's device comes back with a new key and removes its own stale leaf; its key records count.
  const Device carol_again = make_device("carol", "carol-phone", 0x36);
  mls::ExternalJoin rejoin = external_join(carol_again, {carol_leaf});
  // The commit is encoded once and the same bytes are used twice: the key records carry their
  // hash, and Bob receives them along with the records.
  const crypto::Bytes commit = encoded(rejoin.commit);
  const uint64_t epoch = rejoin.group.epoch().value;
  // The key comes from the joiner's own group, so comparing it with Bob's later shows that both
  // sides derived the same epoch.
  const auto epoch_key = export_epoch_key(rejoin.group, kRoomId, suite()).value();
  const crypto::SecretBytes room_key = random_key(suite().key_size());
  const std::vector<crypto::Bytes> records =
      commit_key_records(carol_again.seed.view(), kRoomId, "carol-phone", commit_hash(commit), 0, epoch,
                         room_key.view(), epoch_key.view(), true)
          .value();
  auto accepted = bob_applies(commit, records);
  ASSERT_TRUE(accepted) << accepted.error().message();
  ASSERT_TRUE(*accepted);
  // The list is present but empty: the commit was applied, and a device that replaces its own leaf
  // counts as neither added nor removed.
  EXPECT_TRUE((*accepted)->empty());
  EXPECT_EQ(bob().epoch().value(), std::optional<RoomEpoch>(RoomEpoch{epoch}));
  EXPECT_EQ(bytes_of(bob().epoch_key(RoomEpoch{epoch})->view()), bytes_of(epoch_key.view()));
  ASSERT_EQ(bob().keys().archives.count(Generation{0}), 1U);
  // The room key was random and reached Bob only inside the records, so finding it under
  // generation 0 shows that he accepted and opened them.
  EXPECT_EQ(bytes_of(bob().keys().archives.at(Generation{0}).front().view()), bytes_of(room_key.view()));
}

TEST_P(RoomApply, ServiceProposalsWaitForTheNextCommit) {
  // The proposal is made before Alice's commit, so it belongs to the epoch that Bob leaves on the
  // next line.
  const crypto::Bytes stale = service_add(key_package_of(make_device("erin", "erin-1", 0x66)));
  ASSERT_EQ(applied(encoded(alice_commit(adds({key_package_of(carol_)})).commit)).size(), 1U);

  // A proposal of an earlier epoch is not kept.
  const crypto::SecretBytes saved = bob().save();
  auto old = bob().apply_proposal(stale);
  ASSERT_TRUE(old) << old.error().message();
  EXPECT_FALSE(*old);
  EXPECT_EQ(bytes_of(bob().save().view()), bytes_of(saved.view()));

  // A proposal of this epoch is kept in the saved state and carried by Alice's next commit.
  const Device frank = make_device("frank", "frank-1", 0x77);
  const crypto::Bytes proposal = service_add(key_package_of(frank));
  auto at_alice =
      alice().process(mls::decode_mls_message(proposal).value(), {groupbase::room_proposal_rules(kNow), {}});
  ASSERT_TRUE(at_alice) << at_alice.error().message();
  // Alice's bare group takes up the proposal only through these two steps, process and then
  // store_proposal. Without the second her commit would have nothing to carry.
  ASSERT_TRUE(alice().store_proposal(std::get<mls::ProcessedProposal>(*at_alice)));
  // apply_commit refuses a proposal and keeps nothing of it.
  auto refused = bob_applies(proposal);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "not a commit");
  EXPECT_EQ(bytes_of(bob().save().view()), bytes_of(saved.view()));

  auto kept = bob().apply_proposal(proposal);
  ASSERT_TRUE(kept) << kept.error().message();
  EXPECT_TRUE(*kept);
  // This is the counterpart of the equality checks above: a proposal that is kept has to show up
  // in the saved bytes.
  EXPECT_NE(bytes_of(bob().save().view()), bytes_of(saved.view()));
  auto reloaded = Room::load(bob().save().view(), bob_, authority(), test_clock());
  ASSERT_TRUE(reloaded) << reloaded.error().message();
  // Bob goes on as the reloaded room, so the rest of the test works with the proposal as it was
  // restored from the saved state.
  bob_room_.emplace(std::move(*reloaded));

  // Refusing it again as a commit keeps the stored proposal; apply_proposal does not take a commit.
  auto not_commit = bob_applies(proposal);
  ASSERT_FALSE(not_commit);
  EXPECT_EQ(not_commit.error().message(), "not a commit");

  const crypto::Bytes commit =
      encoded(alice_commit(mls::CommitRequest{{}, {}, groupbase::room_proposal_rules(kNow), false}).commit);
  const crypto::SecretBytes before_commit = bob().save();
  auto as_proposal = bob().apply_proposal(commit);
  ASSERT_TRUE(as_proposal) << as_proposal.error().message();
  // The two calls are not symmetrical: a commit offered to apply_proposal gives false without an
  // error, while a proposal offered to apply_commit is an error.
  EXPECT_FALSE(*as_proposal);
  EXPECT_EQ(bytes_of(bob().save().view()), bytes_of(before_commit.view()));

  const std::vector<DeviceChange> changes = applied(commit);
  ASSERT_EQ(changes.size(), 1U);
  expect_change(changes[0], "frank-1", "frank", true, true);
  expect_bob_follows_alice();
}

TEST_P(RoomApply, NeedsAGroup) {
  // This room has an id and a device but no group, which is an error and not the empty result
  // given for a commit of another epoch.
  Room empty = Room::empty(std::string(kRoomId), bob_, authority(), test_clock());
  const crypto::Bytes commit = encoded(alice_commit(adds({key_package_of(carol_)})).commit);
  auto applied_commit = empty.apply_commit(commit, {}, kNow, admit_all);
  ASSERT_FALSE(applied_commit);
  EXPECT_EQ(applied_commit.error().message(), "not in this room");
  // A room with a group answers false to a commit offered here, so the error shows that the
  // missing group is noticed first.
  auto applied_proposal = empty.apply_proposal(commit);
  ASSERT_FALSE(applied_proposal);
  EXPECT_EQ(applied_proposal.error().message(), "not in this room");
}

// The parameters are plain enum values, so the name generator wraps each in groupbase::Suite to
// reach name(). The names become part of the test names and must be unique.
INSTANTIATE_TEST_SUITE_P(Suites, RoomApply, ::testing::Values(groupbase::Suite::Classic, groupbase::Suite::PostQuantum),
                         [](const ::testing::TestParamInfo<groupbase::Suite::Value>& suite_info) {
                           return std::string(groupbase::Suite(suite_info.param).name());
                         });

}  // namespace
}  // namespace corvane::room
