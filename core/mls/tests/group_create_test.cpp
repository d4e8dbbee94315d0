// Creating a group: the creator alone at epoch 0, its exporter, its GroupInfo (which a non-member
// can import), and the refusals of a group this client could not run.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "mls/group/group.h"
#include "mls/protection/group_info_auth.h"
#include "mls/tests/member_fixture.h"
#include "mls/tests/member_group_fixture.h"

namespace corvane::mls {
namespace {

using fixture::TestMember;
using group_fixture::create_group;
using group_fixture::exported;

// Each test runs once per suite in the instantiation at the end, with suite_ built from that
// parameter. GoogleTest constructs a new fixture for every run, so no group or member carries over
// between tests. alice_ is the creator whose seed signs for leaf 0, and service_ is the outside
// party whose key the group lists under external_senders.
class GroupCreateTest : public ::testing::TestWithParam<CipherSuite> {
 protected:
  const SuiteProvider suite_ = fixture::provider(GetParam());
  const TestMember alice_ = fixture::make_member("alice");
  const TestMember service_ = fixture::make_member("service");
};

TEST_P(GroupCreateTest, StartsAtEpochZeroWithItsCreatorAlone) {
  const Group group = create_group(suite_, alice_, service_, {0x01, 0x02});
  EXPECT_EQ(group.epoch(), Epoch(0));
  EXPECT_EQ(group.group_id(), (Bytes{0x01, 0x02}));
  EXPECT_EQ(group.cipher_suite(), GetParam());
  EXPECT_EQ(group.own_leaf(), LeafIndex(0));
  EXPECT_EQ(group.pending_commit(), nullptr);
  // ASSERT rather than EXPECT, because the next line indexes the first entry.
  ASSERT_EQ(group.public_group().external_senders().size(), 1u);
  EXPECT_EQ(group.public_group().external_senders()[0].signature_key, service_.signature_key);
  EXPECT_FALSE(group.public_group().interim_transcript_hash().empty());

  const std::vector<Member> members = group.members();
  ASSERT_EQ(members.size(), 1u);
  EXPECT_EQ(members[0].leaf, LeafIndex(0));
  EXPECT_EQ(members[0].credential, alice_.credential);
  EXPECT_EQ(members[0].signature_key, alice_.signature_key);
  EXPECT_EQ(members[0].encryption_key.size(), suite_.hpke_public_key_size());
  const LeafNode* leaf = group.public_group().tree().leaf_node(LeafIndex(0));
  ASSERT_NE(leaf, nullptr);
  EXPECT_EQ(leaf->leaf_node_source(), LeafNodeSource::KeyPackage);
  // The leaf's lifetime is derived from fixture::kNow, so this holds only while create_group uses
  // the same clock value. std::get throws if the leaf has another source, which the line above
  // reports first.
  EXPECT_EQ(std::get<KeyPackageLeaf>(leaf->source).lifetime, key_package_lifetime(fixture::kNow));
}

TEST_P(GroupCreateTest, ExporterIsAFunctionOfTheEpochAndItsInputs) {
  const Group group = create_group(suite_, alice_, service_);
  EXPECT_EQ(exported(group), exported(group));
  // This line changes the label and the next one the context. Each isolates its own input only as
  // long as exported() asks for "room key" with context {7} and 32 bytes.
  EXPECT_NE(exported(group), group.export_secret("other label", Bytes{7}, 32).value().expose());
  EXPECT_NE(exported(group), group.export_secret("room key", Bytes{8}, 32).value().expose());
  EXPECT_EQ(group.export_secret("room key", Bytes{7}, 64).value().size(), 64u);
  // A second group of the same creator and id starts from another random init_secret.
  EXPECT_NE(exported(group), exported(create_group(suite_, alice_, service_)));
}

TEST_P(GroupCreateTest, GroupInfoLetsANonMemberImportTheGroup) {
  const Group group = create_group(suite_, alice_, service_);
  for (const bool with_tree : {true, false}) {
    SCOPED_TRACE(with_tree ? "with the tree" : "without the tree");
    auto info = group.group_info(alice_.signature_seed.view(), with_tree);
    ASSERT_TRUE(info) << info.error().message();
    EXPECT_EQ(info->group_context, group.context());
    EXPECT_EQ(info->signer, LeafIndex(0));
    EXPECT_TRUE(verify_group_info_signature(suite_, *info, alice_.signature_key));

    auto external_pub = read_extension<ExternalPub>(info->extensions);
    // Two checks, because read_extension separates a failure to decode (outer) from an extension
    // that is absent (inner). The tree below relies on this: absence is a valid answer when
    // with_tree is false.
    ASSERT_TRUE(external_pub && external_pub->has_value());
    EXPECT_EQ((*external_pub)->external_pub.size(), suite_.hpke_public_key_size());
    auto tree = read_extension<RatchetTreeNodes>(info->extensions);
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->has_value(), with_tree);
    // external_pub is present either way and the tree adds one more, so 2 with it and 1 without.
    EXPECT_EQ(info->extensions.size(), with_tree ? 2u : 1u);

    // Takes the tree from the GroupInfo when it is there, otherwise the group's own, as a joiner
    // would who got the tree separately.
    auto imported = PublicGroup::from_group_info(*info, tree->value_or(group.ratchet_tree()));
    ASSERT_TRUE(imported) << imported.error().message();
    EXPECT_EQ(*imported, group.public_group());
  }
}

TEST_P(GroupCreateTest, GroupInfoRefusesAnotherMembersSignatureKey) {
  const Group group = create_group(suite_, alice_, service_);
  // A well-formed seed, but its public key is not the one in the creator's leaf, so the signature
  // would not verify for signer 0. The next line tries a seed of 5 bytes, which is no key at all.
  EXPECT_FALSE(group.group_info(service_.signature_seed.view(), false));
  EXPECT_FALSE(group.group_info(Bytes(5, 0x01), false));
}

TEST_P(GroupCreateTest, RefusesAGroupItCouldNotRun) {
  const Extension senders = group_fixture::external_senders_extension(service_);
  // The acceptable baseline. The variants below are copies with a single capability changed, so
  // that each refusal has one cause.
  MemberIdentity identity{alice_.credential, default_capabilities(), {}};
  MemberIdentity no_basic = identity;
  no_basic.capabilities.credentials.clear();
  MemberIdentity no_suite = identity;
  // Must stay a suite that the tests are not instantiated with, otherwise the leaf would support
  // the group's suite and the case would no longer be a refusal.
  no_suite.capabilities.cipher_suites = {CipherSuite::P256Aes128GcmSha256P256};
  const Extension unknown{static_cast<ExtensionType>(0xff00), {1}};

  const Lifetime lifetime = key_package_lifetime(fixture::kNow);
  // The bounds are handed over in swapped order, so the validity ends before it starts.
  const Lifetime backwards{lifetime.not_after, lifetime.not_before};

  // Each row departs from a valid creation in one respect. The loop checks only that create fails,
  // not why, so a new row must keep everything else valid or it could pass for an unrelated
  // reason. The seed is held as plain Bytes so that a row can give one of the wrong length.
  const struct {
    const char* name;
    const MemberIdentity* identity;
    std::vector<Extension> extensions;
    Bytes seed;
    Lifetime lifetime;
  } cases[] = {
      {"two external_senders extensions", &identity, {senders, senders}, alice_.signature_seed.expose(), lifetime},
      {"an extension its leaf does not support", &identity, {unknown}, alice_.signature_seed.expose(), lifetime},
      {"external_senders that do not decode",
       &identity,
       {Extension{ExtensionType::ExternalSenders, {0x05}}},
       alice_.signature_seed.expose(),
       lifetime},
      {"a leaf without the basic credential type", &no_basic, {senders}, alice_.signature_seed.expose(), lifetime},
      {"a leaf without the group's suite", &no_suite, {senders}, alice_.signature_seed.expose(), lifetime},
      {"a signature seed of the wrong length", &identity, {senders}, Bytes(31, 0x01), lifetime},
      {"a lifetime that ends before it begins", &identity, {senders}, alice_.signature_seed.expose(), backwards},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(Group::create(suite_, {0x01}, *c.identity, c.lifetime, c.seed, c.extensions));
  }
}

INSTANTIATE_TEST_SUITE_P(Suites, GroupCreateTest, ::testing::Values(fixture::kClassic, fixture::kPostQuantum),
                         fixture::suite_name);

}  // namespace
}  // namespace corvane::mls
