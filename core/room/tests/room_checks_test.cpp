// What a room refuses to take into its group: pending Adds that its commit drops, keys of the wrong
// length wherever they come in, and handshake messages sent as PrivateMessages.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "groupbase/keycheck.h"
#include "groupbase/state_pack.h"
#include "mls/codec/codec.h"
#include "mls/messages/mls_message.h"
#include "room/key_packages.h"
#include "room/room.h"
#include "room/tests/bare_member_fixture.h"
#include "room/tests/room_fixture.h"

namespace corvane::room {
namespace {

using testing::admit_all;
using testing::authority;
using testing::encoded;
using testing::kNow;
using testing::kRoomId;
using testing::make_device;
using testing::test_clock;

constexpr std::string_view kWrongLength = "a key package with a key of the wrong length";
constexpr std::string_view kWrongTree = "this room's tree holds a key of the wrong length";

class RoomChecks : public testing::BareMemberRoom {
 protected:
  [[nodiscard]] size_t key_length() const { return groupbase::hpke_key_size(suite()); }
  [[nodiscard]] size_t other_key_length() const {
    return groupbase::hpke_key_size(post_quantum() ? groupbase::Suite::Classic : groupbase::Suite::PostQuantum);
  }

  // Dave's key package with a leaf key of the other suite's length (its init key is right, so that
  // a Welcome can still be made for it).
  crypto::Bytes dave_wrong_leaf() {
    return with_key_lengths(key_package_of(dave_), dave_, key_length(), other_key_length());
  }

  static mls::KeyPackage key_package(const crypto::Bytes& package) {
    return std::get<mls::KeyPackage>(mls::decode_mls_message(package).value().body);
  }

  Device dave_ = make_device("dave", "dave-phone", 0x44);
};

TEST_P(RoomChecks, CommitDropsPendingAddsItWouldRefuse) {
  // A certificate that expires exactly at the commit's time is expired.
  const Device expiring = make_device("erin", "erin-phone", 0x55, "org-1", "2025-06-15T15:06:40Z");
  struct Case {
    std::string name;
    crypto::Bytes package;
  };
  const std::vector<Case> cases = {
      {"another organisation", key_package_of(testing::foreign_device("mallory", "mallory-phone", 0x66))},
      {"an expired certificate", key_package_of(expiring)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto kept = bob().apply_proposal(service_add(c.package));
    ASSERT_TRUE(kept) << kept.error().message();
    EXPECT_TRUE(*kept);
    // Dropped, the proposal leaves nothing to commit; it is gone for good.
    auto nothing = bob().commit(CommitRequest{{}, {}, false, kNow, {}}, {});
    ASSERT_FALSE(nothing);
    EXPECT_EQ(nothing.error().message(), "nothing to commit");
    EXPECT_TRUE(bob().candidates({}).value().empty());
    auto update = bob().commit(CommitRequest{{}, {}, false, kNow, {}}, {});
    ASSERT_TRUE(update) << update.error().message();
    EXPECT_TRUE(update->changes.empty());
    EXPECT_FALSE(update->welcome);
    EXPECT_TRUE(bob().commit_refused());
  }

  // A key package with a key of the other suite's length never becomes a pending proposal.
  EXPECT_FALSE(bob().apply_proposal(service_add(dave_wrong_leaf())));
  EXPECT_TRUE(bob().candidates({}).value().empty());
}

TEST_P(RoomChecks, KeyPackagesWithKeysOfTheWrongLengthAreRefused) {
  const crypto::Bytes fresh = KeyPackages::create().generate(dave_, suite(), kNow / 1000).value();
  const struct {
    std::string name;
    size_t init_length;
    size_t leaf_length;
  } cases[] = {
      {"init key", other_key_length(), key_length()},
      {"leaf key", key_length(), other_key_length()},
  };
  const uint64_t epoch = bob().epoch().value()->value;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Candidates read lifetimes on the room's clock, commits at their own time.
    const crypto::Bytes candidate = with_key_lengths(fresh, dave_, c.init_length, c.leaf_length);
    EXPECT_FALSE(bob().candidates(std::vector<crypto::Bytes>{candidate}));
    const crypto::Bytes add = with_key_lengths(key_package_of(dave_), dave_, c.init_length, c.leaf_length);
    EXPECT_FALSE(bob().commit(CommitRequest{{add}, {}, false, kNow, {}}, {}));
    EXPECT_EQ(bob().epoch().value(), std::optional<RoomEpoch>(RoomEpoch{epoch}));
  }
}

// A damaged saved state that names the other suite than its group's: every key of the group then
// has the wrong length for the room, which refuses to go on with it.
class RoomChecksOnADamagedSuite : public RoomChecks {
 protected:
  Room damaged_room() {
    const auto json = groupbase::state::unpack(bob().save().view()).value();
    std::string text(json.begin(), json.end());
    const std::string named = post_quantum() ? R"("suite":"PostQuantum")" : R"("suite":"Classic")";
    const std::string other = post_quantum() ? R"("suite":"Classic")" : R"("suite":"PostQuantum")";
    text.replace(text.find(named), named.size(), other);
    auto room = Room::load(crypto::as_bytes(text), bob_, authority(), test_clock());
    EXPECT_TRUE(room) << room.error().message();
    return std::move(*room);
  }
};

TEST_P(RoomChecksOnADamagedSuite, CandidatesAndCommitsAreRefused) {
  Room room = damaged_room();
  const crypto::Bytes fresh = KeyPackages::create().generate(dave_, suite(), kNow / 1000).value();
  auto candidates = room.candidates(std::vector<crypto::Bytes>{fresh});
  ASSERT_FALSE(candidates);
  EXPECT_EQ(candidates.error().message(), kWrongLength);

  auto committed = room.commit(CommitRequest{{}, {}, true, kNow, {}}, {});
  ASSERT_FALSE(committed);
  EXPECT_EQ(committed.error().message(), kWrongTree);
  // Nothing was staged: there is nothing to accept.
  EXPECT_TRUE(room.commit_accepted(kNow));
  EXPECT_EQ(room.epoch().value(), bob().epoch().value());
}

TEST_P(RoomChecksOnADamagedSuite, OtherMembersCommitsAreRefusedAndNothingIsSaved) {
  // A commit without a path that only asks to reinitialise adds no key the room checks before
  // the merge: the tree check after it refuses the commit.
  const mls::MlsMessage reinit = alice_pathless_commit(
      {mls::Proposal{mls::ReInit{crypto::Bytes(32, 0x52), mls::ProtocolVersion::Mls10, suite().cipher_suite(), {}}}},
      mls::WireFormat::PublicMessage);
  Room room = damaged_room();
  const crypto::SecretBytes saved = room.save();
  auto after_merge = room.apply_commit(encoded(reinit), {}, kNow, admit_all);
  ASSERT_FALSE(after_merge);
  EXPECT_EQ(after_merge.error().message(), kWrongTree);
  EXPECT_EQ(room.save().expose(), saved.expose());
  auto reloaded = Room::load(room.save().view(), bob_, authority(), test_clock());
  ASSERT_TRUE(reloaded);
  EXPECT_EQ(reloaded->epoch().value(), bob().epoch().value());

  // A commit that adds a device is refused before the merge.
  Room other = damaged_room();
  const crypto::Bytes add = encoded(alice_commit(adds({key_package_of(carol_)})).commit);
  auto before_merge = other.apply_commit(add, {}, kNow, admit_all);
  ASSERT_FALSE(before_merge);
  EXPECT_EQ(before_merge.error().message(), kWrongLength);
  EXPECT_EQ(other.save().expose(), saved.expose());
}

TEST_P(RoomChecks, PrivateMessageCommitsAreApplied) {
  const crypto::Bytes commit = encoded(alice_pathless_commit(
      {mls::Proposal{mls::Add{key_package(key_package_of(carol_))}}}, mls::WireFormat::PrivateMessage));
  // Offered as a proposal, the commit is turned down unopened: its ratchet key stays unspent.
  auto as_proposal = bob().apply_proposal(commit);
  ASSERT_TRUE(as_proposal) << as_proposal.error().message();
  EXPECT_FALSE(*as_proposal);

  auto changes = bob_applies(commit);
  ASSERT_TRUE(changes) << changes.error().message();
  ASSERT_TRUE(*changes);
  ASSERT_EQ((*changes)->size(), 1U);
  EXPECT_EQ((**changes)[0], (DeviceChange{"carol-phone", "carol", true, true}));
  EXPECT_EQ(bob().epoch().value(), std::optional<RoomEpoch>(RoomEpoch{alice().epoch().value + 1}));
}

TEST_P(RoomChecks, PrivateMessageProposalsWaitForTheNextCommit) {
  // The key package inside a PrivateMessage is checked on arrival against the room's clock.
  const uint64_t today = kNow / 1000;
  const crypto::Bytes carol_package = KeyPackages::create().generate(carol_, suite(), today).value();
  const mls::MlsMessage proposal =
      alice_sends(alice_signs(mls::ContentBody{mls::Proposal{mls::Add{key_package(carol_package)}}},
                              mls::WireFormat::PrivateMessage),
                  mls::WireFormat::PrivateMessage);
  auto kept = bob().apply_proposal(encoded(proposal));
  ASSERT_TRUE(kept) << kept.error().message();
  EXPECT_TRUE(*kept);
  // The same message again does not open: its key is spent.
  EXPECT_FALSE(bob().apply_proposal(encoded(proposal)));

  const auto candidates = bob().candidates({});
  ASSERT_TRUE(candidates);
  ASSERT_EQ(candidates->size(), 1U);
  EXPECT_EQ((*candidates)[0].device, "carol-phone");
  auto output = bob().commit(CommitRequest{{}, {}, false, static_cast<int64_t>(today) * 1000, {}}, {});
  ASSERT_TRUE(output) << output.error().message();
  EXPECT_EQ(output->changes, (std::vector<DeviceChange>{{"carol-phone", "carol", true, true}}));
  EXPECT_TRUE(output->welcome);
}

std::string suite_name(const ::testing::TestParamInfo<groupbase::Suite::Value>& suite) {
  return std::string(groupbase::Suite(suite.param).name());
}

INSTANTIATE_TEST_SUITE_P(Suites, RoomChecks,
                         ::testing::Values(groupbase::Suite::Classic, groupbase::Suite::PostQuantum), suite_name);
INSTANTIATE_TEST_SUITE_P(Suites, RoomChecksOnADamagedSuite,
                         ::testing::Values(groupbase::Suite::Classic, groupbase::Suite::PostQuantum), suite_name);

}  // namespace
}  // namespace corvane::room
