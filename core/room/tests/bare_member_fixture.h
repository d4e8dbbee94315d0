/*
 * Builds the two sides of one group, an mls::Group driven directly and a Room that joined it
 * through a Welcome, and the steps a test composes between them. Requests come from adds and
 * removes, alice_commit turns them into messages and moves her group on, and bob_applies or
 * applied feeds the encoded commit to the Room. Other helpers make external joins, service
 * proposals, commits without a path and key packages with odd key lengths. Whatever they build is
 * for Alice's epoch at the time of the call. After SetUp the sides meet only through message
 * bytes, so Bob must apply her commits in order.
 */
#pragma once

// A room's group with a bare MLS member in it, for tests that need commits and proposals of every
// shape: Alice is the bare member, who created the group; Bob is the Room under test, joined from
// Alice's Welcome.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "crypto/ed25519.h"
#include "mls/codec/codec.h"
#include "mls/group/group.h"
#include "mls/group/group_epoch.h"
#include "mls/keypackages/key_package_builder.h"
#include "mls/keypackages/leaf_node_validation.h"
#include "mls/protection/content_auth.h"
#include "mls/protection/private_message_protection.h"
#include "mls/protection/public_message_protection.h"
#include "mls/publicgroup/proposal_apply.h"
#include "mls/schedule/suite.h"
#include "mls/tests/group_internals.h"
#include "mls/tree/tree_hash.h"
#include "room/credential.h"
#include "room/key_packages.h"
#include "room/record.h"
#include "room/room.h"
#include "room/room_group.h"
#include "room/tests/room_fixture.h"

namespace corvane::room::testing {

// Room::join and export_epoch_key both take this id, so the keys of the two sides are comparable
// only while both use the same one.
inline constexpr std::string_view kRoomId = "room-apply";
// One instant in two units: milliseconds for the room and its proposal rules, seconds for MLS
// lifetimes. 1'750'000'000'000 / 1000 = 1'750'000'000, so the two have to be changed together.
inline constexpr int64_t kNow = 1'750'000'000'000;
inline constexpr uint64_t kNowSeconds = 1'750'000'000;

// SetUp puts the public key of this seed into the group's external senders and service_add signs
// with the seed itself; a proposal verifies only while both use the same one.
inline const crypto::Bytes kBareServiceSeed(32, 0x5e);

// A device whose certificate the authority signed for another organisation.
inline Device foreign_device(std::string user, std::string device, uint8_t seed_byte) {
  // Alice, Bob and Carol are made without this fourth argument and get make_device's default
  // organisation.
  return make_device(std::move(user), std::move(device), seed_byte, "org-2");
}

// The credential comes from credential_with_key, which leaf_of also compares with, so a device
// that enters the group with this identity can be found again.
inline mls::MemberIdentity identity_of(const Device& device) {
  return {credential_with_key(device)->credential, mls::default_capabilities(), {}};
}

inline crypto::Bytes encoded(const mls::MlsMessage& message) { return encode_message(message).value(); }

// Copies the view, so that EXPECT_EQ compares contents and the result outlives the viewed buffer.
inline crypto::Bytes bytes_of(crypto::ByteView view) { return {view.begin(), view.end()}; }

// Fixed answers for Room::AdmitTest. With admit_none a test sees what a commit does when each
// certificate put to the callback is turned down.
inline bool admit_all(const groupbase::DeviceCertificate&) { return true; }
inline bool admit_none(const groupbase::DeviceCertificate&) { return false; }

// The parameter is the suite; the provider, the key packages and the exported keys follow from it.
// Both sides sit in optionals because they are built in SetUp, so alice() and bob() must not be
// called before it has filled them.
class BareMemberRoom : public ::testing::TestWithParam<groupbase::Suite::Value> {
 protected:
  // Alice creates the group at epoch 0, her commit adding Bob takes it to epoch 1, and Bob joins
  // there. A failed ASSERT leaves SetUp at once, and gtest then skips the test body.
  void SetUp() override {
    // The MLS group id is unrelated to kRoomId; the room id enters only at Room::join.
    auto made = mls::Group::create(provider_, crypto::Bytes{0x01, 0x02, 0x03}, identity_of(alice_),
                                   mls::key_package_lifetime(kNowSeconds), alice_.seed.view(),
                                   {external_senders_extension(*crypto::ed25519_public_key(kBareServiceSeed)).value()});
    ASSERT_TRUE(made) << made.error().message();
    alice_group_.emplace(std::move(*made));

    // The private keys of Bob's package stay in this store, so the same store has to be handed to
    // Room::join below.
    KeyPackages bob_packages = KeyPackages::create();
    const crypto::Bytes package = bob_packages.generate(bob_, suite(), kNowSeconds).value();
    // alice_commit has merged by the time it returns, so the tree encoded next belongs to the
    // epoch the Welcome leads into. Taken before the merge, it would lack Bob's leaf.
    const mls::MlsMessage welcome = *alice_commit(adds({package})).welcome;
    mls::Writer tree;
    alice_group_->ratchet_tree().encode(tree);
    // Room::join gets a view of the tree, so the bytes need an owner that lives through the call.
    const crypto::Bytes tree_bytes = tree.take();
    auto joined = Room::join(std::string(kRoomId), bob_, authority(), test_clock(), encoded(welcome), bob_packages,
                             RoomEpoch{0}, kNow, crypto::ByteView(tree_bytes));
    ASSERT_TRUE(joined) << joined.error().message();
    bob_room_.emplace(std::move(*joined));
  }

  [[nodiscard]] groupbase::Suite suite() const { return GetParam(); }
  [[nodiscard]] bool post_quantum() const { return suite().post_quantum(); }
  mls::Group& alice() { return *alice_group_; }
  Room& bob() { return *bob_room_; }

  // A fresh key package of `device` for the room's suite.
  crypto::Bytes key_package_of(const Device& device) {
    // The store is a temporary and its private keys go with it: the device can be added from this
    // package, but cannot join from the Welcome that results.
    return KeyPackages::create().generate(device, suite(), kNowSeconds).value();
  }

  // The rules carry kNow, so proposals are judged at the fixture's time and not by the machine's
  // clock.
  static mls::CommitRequest adds(const std::vector<crypto::Bytes>& packages) {
    mls::CommitRequest request;
    for (const crypto::Bytes& package : packages) {
      request.adds.push_back(testing::valid_key_package(package, kNowSeconds));
    }
    request.rules = groupbase::room_proposal_rules(kNow);
    return request;
  }

  // The indices refer to Alice's current tree. Take them from leaf_of just before the commit,
  // because a removed leaf can be blank or reused in a later epoch.
  static mls::CommitRequest removes(std::vector<mls::LeafIndex> leaves) {
    mls::CommitRequest request;
    request.removes = std::move(leaves);
    request.rules = groupbase::room_proposal_rules(kNow);
    return request;
  }

  // Alice commits and merges at once: the service accepted it.
  mls::CommitMessages alice_commit(const mls::CommitRequest& request) {
    // The messages belong to the epoch Alice is about to leave, so Bob is one epoch behind until
    // he applies the returned commit.
    auto messages = alice().commit(request, alice_.seed.view());
    EXPECT_TRUE(messages) << messages.error().message();
    // Until the merge the commit is only pending, and epoch(), members() and the tree that other
    // helpers read would still show the old epoch.
    EXPECT_TRUE(alice().merge_pending_commit());
    return std::move(*messages);
  }

  // Returns the first member with the device's credential. A miss is recorded as a failure but the
  // test runs on with leaf 0, which is the leaf of Alice as the group's creator.
  mls::LeafIndex leaf_of(const Device& device) {
    const mls::Credential credential = credential_with_key(device)->credential;
    for (const mls::Member& member : alice().members()) {
      if (member.credential == credential) return member.leaf;
    }
    ADD_FAILURE() << "no leaf for " << device.device;
    return mls::LeafIndex{0};
  }

  // `device` joins Alice's current epoch by external commit, replacing `replaced`.
  mls::ExternalJoin external_join(const Device& device, std::vector<mls::LeafIndex> replaced) {
    // Only the exported group info enters the join, so Alice's group stays in its epoch until a
    // test gives it the resulting commit.
    mls::ExternalJoinRequest request{alice().group_info(alice_.seed.view(), true).value(), std::nullopt,
                                     identity_of(device), std::move(replaced), kNowSeconds};
    auto joined = mls::Group::join_by_external_commit(provider_, request, device.seed.view());
    EXPECT_TRUE(joined) << joined.error().message();
    return std::move(*joined);
  }

  // The service's Add proposal of `package` for Alice's current epoch.
  crypto::Bytes service_add(const crypto::Bytes& package) {
    const mls::KeyPackage key_package = std::get<mls::KeyPackage>(mls::decode_mls_message(package).value().body);
    // Sender index 0 selects the first entry of the external senders, the key of kBareServiceSeed.
    // Group id and epoch are signed along with the proposal, so it fits no epoch but this one.
    mls::FramedContent framed{alice().group_id(),
                              alice().epoch(),
                              mls::Sender{mls::ExternalSenderIndex{0}},
                              {},
                              mls::ContentBody{mls::Proposal{mls::Add{key_package}}}};
    auto content = mls::sign_content(provider_, mls::WireFormat::PublicMessage, std::move(framed), kBareServiceSeed,
                                     &alice().context());
    // The empty last argument is where alice_sends passes the membership key: an external sender
    // is not a member, and its message carries no membership tag.
    auto message = mls::protect_public_message(provider_, std::move(content).value(), &alice().context(), {});
    return encoded(mls::MlsMessage{std::move(message).value()});
  }

  // `package` (a KeyPackage MLSMessage of `device`) with its init key and its leaf's encryption key
  // replaced by keys of `init_length` and `leaf_length` bytes, signed again by the device.
  crypto::Bytes with_key_lengths(const crypto::Bytes& package, const Device& device, size_t init_length,
                                 size_t leaf_length) {
    // The order is fixed: replace both keys, sign the leaf node, then sign the package, whose
    // signed part includes the leaf node with its signature. Both signatures then match the new
    // keys, so a refusal points at the lengths.
    mls::KeyPackage key_package = std::get<mls::KeyPackage>(mls::decode_mls_message(package).value().body);
    key_package.init_key = crypto::Bytes(init_length, 0x1a);
    key_package.leaf_node.encryption_key = crypto::Bytes(leaf_length, 0x1b);
    EXPECT_TRUE(mls::sign_leaf_node(provider_, key_package.leaf_node, device.seed.view()));
    mls::Writer tbs;
    key_package.encode_tbs(tbs);
    key_package.signature = provider_.sign_with_label(device.seed.view(), "KeyPackageTBS", tbs.bytes()).value();
    return encoded(mls::MlsMessage{std::move(key_package)});
  }

  // Content that Alice signs for her current epoch.
  mls::AuthenticatedContent alice_signs(mls::ContentBody body, mls::WireFormat wire_format) {
    // MLS signs the wire format together with the content, so alice_sends must be given the same
    // format as this call.
    mls::FramedContent framed{
        alice().group_id(), alice().epoch(), mls::Sender{mls::MemberSender{alice().own_leaf()}}, {}, std::move(body)};
    return mls::sign_content(provider_, wire_format, std::move(framed), alice_.seed.view(), &alice().context()).value();
  }

  // Alice's content protected as `wire_format` with her epoch's secrets; her group does not move.
  mls::MlsMessage alice_sends(mls::AuthenticatedContent content, mls::WireFormat wire_format) {
    // A private message needs the secret tree and the sender data secret, a public one the
    // membership key. They are those of Alice's epoch at this call, so the content must have been
    // signed in the same epoch.
    mls::internals::EpochInternals keys = mls::internals::read(alice());
    if (wire_format == mls::WireFormat::PrivateMessage) {
      return mls::MlsMessage{mls::protect_private_message(provider_, std::move(content), keys.secret_tree,
                                                          keys.secrets.sender_data_secret.view())
                                 .value()};
    }
    return mls::MlsMessage{mls::protect_public_message(provider_, std::move(content), &alice().context(),
                                                       keys.secrets.membership_key.view())
                               .value()};
  }

  // Alice's commit of `proposals` by value without a path, which the group API never sends (an
  // UpdatePath is optional when a commit only adds). Her group stays in its epoch.
  mls::MlsMessage alice_pathless_commit(const std::vector<mls::Proposal>& proposals, mls::WireFormat wire_format) {
    // Does by hand what a group's commit does: sign, apply the proposals, derive the next epoch,
    // add the confirmation tag. The tag depends on the signed content and is not covered by the
    // signature, so it can be filled in afterwards.
    const mls::Sender sender{mls::MemberSender{alice().own_leaf()}};
    std::vector<mls::ProposalOrRef> items;
    std::vector<mls::CommittedProposal> committed;
    for (const mls::Proposal& proposal : proposals) {
      items.push_back(mls::ProposalOrRef{proposal});
      committed.push_back(mls::CommittedProposal{proposal, sender, false});
    }
    mls::AuthenticatedContent content =
        alice_signs(mls::ContentBody{mls::Commit{std::move(items), std::nullopt}}, wire_format);
    // The tree and context after the proposals land in `state`; the tree hash of the next epoch is
    // taken from there, not from Alice's current tree.
    auto state =
        mls::apply_proposals(alice().public_group(), sender, committed, groupbase::room_proposal_rules(kNow)).value();
    const mls::SuiteKdf& kdf = provider_.kdf();
    const mls::internals::EpochInternals keys = mls::internals::read(alice());
    // Without a path the commit secret is all zeros, and so is the PSK secret when no pre-shared
    // key is proposed. The proposals passed in must therefore not include one.
    auto transition = mls::next_epoch_transition(
        provider_, alice().public_group(), state.context, mls::tree_hash(state.tree, kdf).value(), content,
        keys.secrets.init_secret.view(), kdf.zero_secret().view(), kdf.zero_secret().view());
    EXPECT_TRUE(transition) << transition.error().message();
    // A receiver derives the tag for itself and compares, so the commit must not be sent before
    // this is set.
    content.auth.confirmation_tag = transition->confirmation_tag;
    return alice_sends(std::move(content), wire_format);
  }

  // Hands back the raw result, for tests that expect a refusal or no changes. Bob's clock reads
  // one second after his join, 1'750'000'001'000.
  Result<std::optional<std::vector<DeviceChange>>> bob_applies(const crypto::Bytes& commit,
                                                               const std::vector<crypto::Bytes>& key_records = {},
                                                               const Room::AdmitTest& admit = admit_all) {
    return bob().apply_commit(commit, key_records, kNow + 1000, admit);
  }

  // For commits that must succeed: checks the result, then the optional inside it. If either is
  // missing, the failure is recorded and an empty list returned, so nothing absent is
  // dereferenced.
  std::vector<DeviceChange> applied(const crypto::Bytes& commit, const Room::AdmitTest& admit = admit_all) {
    auto changes = bob_applies(commit, {}, admit);
    EXPECT_TRUE(changes) << changes.error().message();
    EXPECT_TRUE(changes && *changes);
    return changes && *changes ? std::move(**changes) : std::vector<DeviceChange>{};
  }

  // Equal epoch numbers alone do not prove agreement, so the key exported from Alice's group is
  // also compared with the one Bob holds. The ASSERT leaves only this helper; the calling test
  // continues.
  void expect_bob_follows_alice() {
    EXPECT_EQ(bob().epoch().value(), std::optional<RoomEpoch>(RoomEpoch{alice().epoch().value}));
    const auto expected = export_epoch_key(alice(), kRoomId, suite()).value();
    const auto held = bob().epoch_key(RoomEpoch{alice().epoch().value});
    ASSERT_TRUE(held);
    EXPECT_EQ(bytes_of(held->view()), bytes_of(expected.view()));
  }

  // Initialised before SetUp runs, which is possible because gtest sets the parameter before it
  // constructs the fixture.
  mls::SuiteProvider provider_ = mls::SuiteProvider::of(groupbase::Suite(GetParam()).cipher_suite()).value();
  // Each device has its own seed byte. Carol is in no group after SetUp and is free to be added or
  // to join.
  Device alice_ = make_device("alice", "alice-laptop", 0x11);
  Device bob_ = make_device("bob", "bob-laptop", 0x22);
  Device carol_ = make_device("carol", "carol-phone", 0x33);
  std::optional<mls::Group> alice_group_;
  std::optional<Room> bob_room_;
};

}  // namespace corvane::room::testing
