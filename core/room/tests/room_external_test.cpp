// Joining and rejoining a room by external commit.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "room/key_material.h"
#include "room/room.h"
#include "room/tests/room_fixture.h"
#include "room/tests/sequencer.h"

namespace corvane::room {
namespace {

using testing::authority;
using testing::Sequencer;

// Lets devices enter a room by their own external commit, built from a member's GroupInfo instead
// of a Welcome. The fixture prepares a room with alice and bob in it, and carol's phone is the
// usual outsider. Alice exports the GroupInfo, the joining room turns it into a commit with key
// records and envelopes, and where the test checks the result from both sides alice applies that
// commit. Other tests cover how new key generations are numbered and what a failed join leaves
// behind.
constexpr std::string_view kExternalRoomId = "room-external";
constexpr int64_t kExternalNow = 1'750'000'000'000;

class RoomExternal : public ::testing::TestWithParam<groupbase::Suite::Value> {
 protected:
  // Puts bob's laptop in with one commit, so each test starts at epoch 1 with two members and
  // carol outside. This is done in SetUp because ASSERT macros cannot be used in a constructor,
  // and a failure here keeps the test body from running.
  void SetUp() override {
    seq_.add_device("alice", "alice-laptop", 0x11);
    seq_.add_device("bob", "bob-laptop", 0x22);
    seq_.add_device("carol", "carol-phone", 0x33);
    seq_.create("alice-laptop", "from-join");
    CommitRequest request;
    request.adds = {seq_.key_package("bob-laptop")};
    ASSERT_TRUE(seq_.commit_and_post("alice-laptop", request));
  }

  Room& alice() { return seq_.room("alice-laptop"); }

  Sequencer seq_{std::string(kExternalRoomId), GetParam(), kExternalNow};
};

// Carol joins with an epoch base of 5, so the same MLS epoch has different room numbers on the two
// sides: with epoch at 1, hers is 5 + 1 + 1 = 7 and alice's is 2.
TEST_P(RoomExternal, NewDeviceJoinsAndEveryoneFollows) {
  const crypto::Bytes info = alice().group_info().value();
  const uint64_t epoch = alice().epoch().value()->value;
  // A key of someone with no device in the group is handed in too: it gets no envelope.
  std::vector<Member> members = seq_.members();
  // Reuses the first member's public key, so mallory's missing envelope comes from having no
  // device in the group and not from a malformed key.
  members.push_back(Member{"mallory", members.front().version, members.front().public_key});
  auto joined = Room::join_external(std::string(kExternalRoomId), seq_.device("carol-phone"), authority(), seq_.clock(), info,
                                    members, RoomEpoch{5}, kExternalNow + 7, std::nullopt);
  ASSERT_TRUE(joined) << joined.error().message();
  auto& [room, output] = *joined;
  // The joiner enters by its own commit, so nobody needs a Welcome.
  EXPECT_FALSE(output.welcome);
  EXPECT_EQ(output.key_records.size(), 2U);
  std::vector<std::string> sealed_to;
  for (const Envelope& envelope : output.envelopes) sealed_to.push_back(envelope.user);
  EXPECT_EQ(sealed_to, (std::vector<std::string>{"alice", "bob", "carol"}));
  // The joiner's own arrival is not listed as a change.
  EXPECT_TRUE(output.changes.empty());
  EXPECT_EQ(room.epoch().value(), std::optional<RoomEpoch>(RoomEpoch{5 + epoch + 1}));
  // Carol's room knew of no generation: the room key it makes is its generation 0.
  EXPECT_EQ(room.keys().generation, Generation{0});
  EXPECT_EQ(room.keys().epoch_at, std::optional<int64_t>(kExternalNow + 7));
  EXPECT_EQ(room.suite(), seq_.suite());
  // The output's GroupInfo is without the tree.
  const auto message = mls::decode_mls_message(output.group_info).value();
  EXPECT_EQ(mls::find_extension(std::get<mls::GroupInfo>(message.body).extensions, mls::ExtensionType::RatchetTree),
            nullptr);

  // Alice follows the external commit and learns the new epoch key from its key records.
  auto applied = alice().apply_commit(output.commit, output.key_records, kExternalNow + 8,
                                      [](const groupbase::DeviceCertificate&) { return true; });
  ASSERT_TRUE(applied) << applied.error().message();
  const auto mine = room.epoch_key(RoomEpoch{5 + epoch + 1});
  const auto hers = alice().epoch_key(RoomEpoch{epoch + 1});
  ASSERT_TRUE(mine && hers);
  // The epoch numbers differ but the key bytes must match, or carol and alice could not read each
  // other.
  EXPECT_EQ(crypto::to_bytes(mine->view()), crypto::to_bytes(hers->view()));
  EXPECT_EQ(alice().leaves().size(), 3U);
}

// Carol holds generation 4 and has heard of 7, so the key she makes on joining is max(4, 7) + 1 =
// 8. Held generations need not be contiguous.
TEST_P(RoomExternal, NewKeyGenerationIsAboveWhatWasHeldAndSeen) {
  const crypto::Bytes info = alice().group_info().value();
  Room room = Room::empty(std::string(kExternalRoomId), seq_.device("carol-phone"), authority(), seq_.clock());
  std::vector<NumberedKey> archives;
  archives.push_back(NumberedKey{4, crypto::SecretBytes(crypto::Bytes(seq_.suite().key_size(), 0x44))});
  // Keys can be imported before the room has a group, and the join keeps them.
  room.import_keys(archives, {});
  room.note_generation(Generation{7});
  auto output = room.join_by_external_commit(info, {}, RoomEpoch{0}, kExternalNow, std::nullopt);
  ASSERT_TRUE(output) << output.error().message();
  EXPECT_EQ(room.keys().generation, Generation{8});
  EXPECT_EQ(room.held_generations(), (std::vector<Generation>{Generation{4}, Generation{8}}));
  // An empty members map seals nothing but still carries both key records.
  EXPECT_TRUE(output->envelopes.empty());
  EXPECT_EQ(output->key_records.size(), 2U);

  // The control case: with nothing held or seen, numbering starts at 0. The same GroupInfo can be
  // used again because alice did not apply the first join.
  Room fresh = Room::empty(std::string(kExternalRoomId), seq_.device("carol-phone"), authority(), seq_.clock());
  ASSERT_TRUE(fresh.join_by_external_commit(info, {}, RoomEpoch{0}, kExternalNow, std::nullopt));
  EXPECT_EQ(fresh.keys().generation, Generation{0});
}

// The external commit also takes out the old leaf of the same device, so the roster stays at two
// instead of growing to three.
TEST_P(RoomExternal, RejoinReplacesTheDevicesStaleLeaf) {
  ASSERT_EQ(alice().leaves().size(), 2U);
  const crypto::Bytes info = alice().group_info().value();
  // Bob's device lost its state and comes back.
  Room bob = Room::empty(std::string(kExternalRoomId), seq_.device("bob-laptop"), authority(), seq_.clock());
  auto output = bob.join_by_external_commit(info, seq_.members(), RoomEpoch{0}, kExternalNow, std::nullopt);
  ASSERT_TRUE(output) << output.error().message();
  auto applied = alice().apply_commit(output->commit, output->key_records, kExternalNow,
                                      [](const groupbase::DeviceCertificate&) { return true; });
  ASSERT_TRUE(applied) << applied.error().message();
  const auto roster = alice().leaves();
  ASSERT_EQ(roster.size(), 2U);
  EXPECT_EQ(roster[1].device, "bob-laptop");
  EXPECT_EQ(bob.leaves().size(), 2U);
}

// Checks which state remains after a failed join, both for a room that had no group and for one
// that did.
TEST_P(RoomExternal, RefusedJoinsLeaveTheRoomWithoutAGroup) {
  // A GroupInfo without the tree, as an accepted commit hands it out.
  CommitRequest request;
  request.rotate = true;
  auto committed = seq_.commit_and_post("alice-laptop", request);
  ASSERT_TRUE(committed);
  const crypto::Bytes bare_info = committed->group_info;
  // The full GroupInfo and the tree are read after the rotation was accepted, so they describe the
  // same epoch as bare_info. The final join, which combines bare_info with this tree, depends on
  // that.
  const crypto::Bytes info = alice().group_info().value();
  const crypto::Bytes tree = alice().ratchet_tree().value();
  crypto::Bytes long_tree = tree;
  // The tree itself is intact, so the refusal shows that trailing bytes are not ignored.
  long_tree.push_back(0);
  CommitRequest adding;
  adding.adds = {seq_.key_package("carol-phone")};
  // Staged only to obtain a real Welcome, then refused so that alice stays at the epoch the other
  // inputs describe.
  auto with_welcome = seq_.commit("alice-laptop", adding);
  ASSERT_TRUE(with_welcome);
  ASSERT_TRUE(alice().commit_refused());

  struct Case {
    std::string name;
    crypto::Bytes group_info;
    std::optional<crypto::Bytes> tree;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"a Welcome", *with_welcome->welcome, std::nullopt, "not a GroupInfo"},
      {"a tree with a byte too many", info, long_tree, "ratchet tree"},
      {"no tree at all", bare_info, std::nullopt, "this room's tree holds a key of the wrong length"},
  };
  for (const Case& c : cases) {
    Room room = Room::empty(std::string(kExternalRoomId), seq_.device("carol-phone"), authority(), seq_.clock());
    std::optional<crypto::ByteView> handed;
    // The view borrows the bytes held in `cases`, which outlives the call.
    if (c.tree) handed = crypto::ByteView(*c.tree);
    auto output = room.join_by_external_commit(c.group_info, seq_.members(), RoomEpoch{3}, kExternalNow, handed);
    ASSERT_FALSE(output) << c.name;
    EXPECT_EQ(output.error().message(), c.message) << c.name;
    EXPECT_FALSE(room.in_group()) << c.name;
    // The epoch base handed to the call is kept even though the join failed.
    EXPECT_EQ(room.keys().epoch_base, RoomEpoch{3}) << c.name;
  }

  // The bare GroupInfo with the tree handed in joins.
  Room room = Room::empty(std::string(kExternalRoomId), seq_.device("carol-phone"), authority(), seq_.clock());
  EXPECT_TRUE(
      room.join_by_external_commit(bare_info, seq_.members(), RoomEpoch{0}, kExternalNow, crypto::ByteView(tree)));

  // A room that held a group loses it when the rejoin fails.
  auto failed =
      alice().join_by_external_commit(*with_welcome->welcome, seq_.members(), RoomEpoch{0}, kExternalNow, std::nullopt);
  ASSERT_FALSE(failed);
  // Unlike a refused commit, a failed rejoin does not restore the earlier state, so a caller must
  // not try one on a working room without being ready to lose its group.
  EXPECT_FALSE(alice().in_group());
}

INSTANTIATE_TEST_SUITE_P(Suites, RoomExternal,
                         ::testing::Values(groupbase::Suite::Classic, groupbase::Suite::PostQuantum),
                         [](const ::testing::TestParamInfo<groupbase::Suite::Value>& suite) {
                           // Names each instance after its suite, which keeps the two runs of a
                           // test apart in the results.
                           return std::string(groupbase::Suite(suite.param).name());
                         });

}  // namespace
}  // namespace corvane::room
