// The shared steps into a new epoch: the PSK secret a commit names, the member's epoch state, the
// transition a commit causes (checked against the key schedule and transcript computed by hand),
// and the external_pub extension.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "crypto/random.h"
#include "mls/codec/fields.h"
#include "mls/group/group_epoch.h"
#include "mls/protection/content_auth.h"
#include "mls/protection/transcript.h"
#include "mls/tests/member_fixture.h"
#include "mls/tree/tree_hash.h"

namespace corvane::mls {
namespace {

// Supplies the inputs the epoch functions take: a one-member public group, PSK ids that match or
// miss it, and random secrets of the suite's hash length. The tests compute the expected result
// from lower-level key schedule and transcript functions and compare it with what the function
// under test returns. Tests that change an id start from one made here and alter a single field.
class GroupEpochTest : public ::testing::TestWithParam<CipherSuite> {
 protected:
  GroupEpochTest() : suite_(fixture::provider(GetParam())), creator_(fixture::make_member("creator")) {}

  // Returns a group at epoch 0 holding only the creator's leaf. The interim transcript hash covers
  // the confirmation tag, so a tag is set before the group is used. Its bytes are a filler of the
  // right length, since no test here verifies it. The checks are EXPECT because ASSERT macros can
  // only be used in functions that return void.
  PublicGroup group() const {
    auto leaf = fixture::make_key_package(suite_, creator_).key_package.leaf_node;
    auto created = PublicGroup::create(suite_, group_id_, std::move(leaf), {});
    EXPECT_TRUE(created) << created.error().message();
    EXPECT_TRUE(created->set_initial_confirmation_tag(Bytes(suite_.kdf().hash_size(), 0x5c)));
    return std::move(created).value();
  }

  // The tag fills both the id and the nonce, so equal tags give equal ids and different tags
  // differ in both: external_id(2) never matches a lookup for external_id(1).
  PreSharedKeyId external_id(uint8_t tag) const {
    return PreSharedKeyId{ExternalPskId{{tag}}, Bytes(suite_.kdf().hash_size(), tag)};
  }
  // Names this group with the Application usage, so it is resolvable from the group's own secret
  // exactly when epoch is the current one.
  PreSharedKeyId resumption_id(Epoch epoch) const {
    return PreSharedKeyId{ResumptionPskId{ResumptionPskUsage::Application, group_id_, epoch},
                          Bytes(suite_.kdf().hash_size(), 0x33)};
  }

  SecretBytes fresh() const { return crypto::random_bytes(suite_.kdf().hash_size()); }

  const SuiteProvider suite_;
  const fixture::TestMember creator_;
  const Bytes group_id_{0x61, 0x62};
};

TEST_P(GroupEpochTest, PskSecretResolvesExternalAndCurrentResumptionPsks) {
  const PublicGroup current = group();
  const SecretBytes resumption = fresh();
  const SecretBytes external_value = fresh();
  // Answers for one id only. Since it fails for the resumption id, success below shows that the
  // resumption value came from the secret passed in. It returns a clone because external_value is
  // needed again for the expected result.
  const PskLookup external = [&](const PreSharedKeyId& id) -> Result<SecretBytes> {
    if (id == external_id(1)) return external_value.clone();
    return fail("unknown PSK");
  };
  // Order matters: the PSK secret chains its inputs by position, so the inputs array below must
  // list them in the same order.
  const std::vector<PreSharedKeyId> ids{external_id(1), resumption_id(current.epoch())};

  auto secret =
      group_psk_secret(suite_, ids, external, &current.context(), resumption.view(), PskPolicy::CurrentEpochOnly);
  ASSERT_TRUE(secret) << secret.error().message();
  const Bytes encoded0 = encode_bytes(ids[0]).value();
  const Bytes encoded1 = encode_bytes(ids[1]).value();
  const PskInput inputs[] = {{encoded0, external_value.view()}, {encoded1, resumption.view()}};
  EXPECT_EQ(*secret, psk_secret(suite_.kdf(), inputs).value());

  // With no ids there is nothing to resolve, so an empty lookup, a null context and an empty
  // resumption secret are accepted. The result is the all-zero secret of hash length that the key
  // schedule uses when a commit names no PSK.
  auto none = group_psk_secret(suite_, {}, {}, nullptr, {}, PskPolicy::CurrentEpochOnly);
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, suite_.kdf().zero_secret());
}

TEST_P(GroupEpochTest, PskSecretRefusesPsksItDoesNotHold) {
  const PublicGroup current = group();
  const SecretBytes resumption = fresh();
  const PskLookup external = [](const PreSharedKeyId&) -> Result<SecretBytes> { return fail("unknown PSK"); };
  // This id and the next one start from the resolvable current-epoch id and change one field, so
  // usage or group id alone is the reason for the refusal.
  PreSharedKeyId reinit = resumption_id(current.epoch());
  std::get<ResumptionPskId>(reinit.id).usage = ResumptionPskUsage::Reinit;
  PreSharedKeyId other_group = resumption_id(current.epoch());
  std::get<ResumptionPskId>(other_group.id).psk_group_id = {0x7a};

  const struct {
    const char* name;
    PreSharedKeyId id;
    // Null stands for a caller that has no lookup. The loop turns it into an empty PskLookup,
    // which must lead to a refusal and not to a call of an empty function.
    const PskLookup* lookup;
    const GroupContext* context;
  } cases[] = {
      {"external not held", external_id(2), &external, &current.context()},
      {"external without a lookup", external_id(2), nullptr, &current.context()},
      {"resumption of an earlier epoch", resumption_id(Epoch(7)), &external, &current.context()},
      {"resumption of another group", other_group, &external, &current.context()},
      {"resumption for reinit", reinit, &external, &current.context()},
      {"resumption without the group", resumption_id(current.epoch()), &external, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<PreSharedKeyId> ids{c.id};
    const PskLookup none;
    EXPECT_FALSE(group_psk_secret(suite_, ids, c.lookup ? *c.lookup : none, c.context, resumption.view(),
                                  PskPolicy::CurrentEpochOnly));
  }
}

// Processing another member's commit may resolve resumption PSKs the group no longer keeps from the
// caller's lookup; the current epoch's stays the group's own whatever the lookup says, and a PSK
// for another usage is refused under either policy.
TEST_P(GroupEpochTest, PskPolicyDecidesWhoGivesOtherResumptionPsks) {
  const PublicGroup current = group();
  // Two independent random values, with a lookup that gives kept for any id. The resulting secret
  // therefore shows whether the group's own value or the caller's was used.
  const SecretBytes own = fresh();
  const SecretBytes kept = fresh();
  const PskLookup lookup = [&](const PreSharedKeyId&) -> Result<SecretBytes> { return kept.clone(); };
  // Rebuilds the secret expected for a single PSK. The encoded id is an input too, so each row
  // needs its own id here and not just the right value.
  const auto secret_of = [&](ByteView value, const PreSharedKeyId& id) {
    const Bytes encoded = encode_bytes(id).value();
    const PskInput inputs[] = {{encoded, value}};
    return psk_secret(suite_.kdf(), inputs).value();
  };
  // Epoch 0 is the group's current epoch, so this id differs from a resolvable one in its usage
  // only. The lookup would answer for it, which shows that the usage is refused before any source
  // counts.
  PreSharedKeyId reinit = resumption_id(Epoch(0));
  std::get<ResumptionPskId>(reinit.id).usage = ResumptionPskUsage::Reinit;
  PreSharedKeyId other_group = resumption_id(current.epoch());
  std::get<ResumptionPskId>(other_group.id).psk_group_id = {0x7a};

  const struct {
    const char* name;
    PreSharedKeyId id;
    PskPolicy policy;
    const SecretBytes* expected;  // null: refused
  } cases[] = {
      {"current epoch, strict", resumption_id(current.epoch()), PskPolicy::CurrentEpochOnly, &own},
      {"current epoch, lookup allowed", resumption_id(current.epoch()), PskPolicy::OthersFromLookup, &own},
      {"earlier epoch, strict", resumption_id(Epoch(7)), PskPolicy::CurrentEpochOnly, nullptr},
      {"earlier epoch, lookup allowed", resumption_id(Epoch(7)), PskPolicy::OthersFromLookup, &kept},
      {"another group, lookup allowed", other_group, PskPolicy::OthersFromLookup, &kept},
      {"reinit usage, lookup allowed", reinit, PskPolicy::OthersFromLookup, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<PreSharedKeyId> ids{c.id};
    auto secret = group_psk_secret(suite_, ids, lookup, &current.context(), own.view(), c.policy);
    if (c.expected == nullptr) {
      EXPECT_FALSE(secret);
      continue;
    }
    ASSERT_TRUE(secret) << secret.error().message();
    EXPECT_EQ(*secret, secret_of(c.expected->view(), c.id));
  }
}

TEST_P(GroupEpochTest, EpochStateSpendsTheEncryptionSecret) {
  // The context is arbitrary bytes, as only the derived secrets matter here. The temporaries
  // behind the views live until the end of this statement, long enough for the call.
  EpochKeys keys =
      advance_epoch(suite_.kdf(), fresh().view(), fresh().view(), suite_.kdf().zero_secret().view(), Bytes{1, 2, 3})
          .value();
  // Must be built before the next line, which moves the secrets away and leaves no
  // encryption_secret to derive from.
  SecretTree expected = SecretTree::create(suite_.kdf(), keys.secrets.encryption_secret.view(), 3).value();
  auto state = make_epoch_state(suite_.kdf(), std::move(keys.secrets), 3);
  ASSERT_TRUE(state) << state.error().message();
  // Every leaf's message keys derive from this secret, so keeping it beside the tree would undo
  // the deletion of used keys.
  EXPECT_TRUE(state->secrets.encryption_secret.empty());
  EXPECT_EQ(state->secret_tree.leaf_count(), 3u);
  // next_key advances the ratchet, so the two trees agree only when asked equally often. Both give
  // their first application key for leaf 2, the last of the 3 leaves.
  EXPECT_EQ(state->secret_tree.next_key(LeafIndex(2), RatchetType::Application).value().key,
            expected.next_key(LeafIndex(2), RatchetType::Application).value().key);
}

TEST_P(GroupEpochTest, TransitionMatchesTheScheduleAndTranscript) {
  const PublicGroup current = group();
  FramedContent framed;
  framed.group_id = group_id_;
  framed.epoch = current.epoch();
  framed.sender = Sender{MemberSender{LeafIndex(0)}};
  // An empty commit is enough, because the tree hash and the commit and PSK secrets are handed in
  // separately. The transition only needs the commit's signed content for the transcript.
  framed.content.value = Commit{};
  // The context is passed because a member's signature covers the GroupContext of the epoch it is
  // sent in, here the current one and not the next.
  AuthenticatedContent commit = sign_content(suite_, WireFormat::PublicMessage, std::move(framed),
                                             creator_.signature_seed.view(), &current.context())
                                    .value();
  const SecretBytes init = fresh();
  const SecretBytes commit_secret = fresh();
  const SecretBytes psk = fresh();
  const Bytes new_tree_hash(suite_.kdf().hash_size(), 0x44);

  // The commit carries no confirmation tag yet: the tag depends on the new epoch's keys and is one
  // of the results.
  auto transition = next_epoch_transition(suite_, current, current.context(), new_tree_hash, commit, init.view(),
                                          commit_secret.view(), psk.view());
  ASSERT_TRUE(transition) << transition.error().message();

  // Copying the current context states that the group id and extensions carry over. Only the epoch
  // (0 to 1), the tree hash and the confirmed transcript hash change.
  GroupContext expected = current.context();
  expected.epoch = Epoch(1);
  expected.tree_hash = new_tree_hash;
  expected.confirmed_transcript_hash =
      confirmed_transcript_hash(suite_.kdf(), current.interim_transcript_hash(), commit).value();
  EXPECT_EQ(transition->context, expected);
  // The encoded context feeds the key schedule, so all three fields must be set before this call.
  // The confirmed hash can be, because it does not cover the tag.
  const EpochKeys keys =
      advance_epoch(suite_.kdf(), init.view(), commit_secret.view(), psk.view(), encode_bytes(expected).value())
          .value();
  EXPECT_EQ(transition->keys.secrets.epoch_authenticator, keys.secrets.epoch_authenticator);
  EXPECT_EQ(transition->keys.joiner_secret, keys.joiner_secret);
  EXPECT_TRUE(verify_confirmation_tag(suite_.kdf(), keys.secrets.confirmation_key.view(),
                                      expected.confirmed_transcript_hash, transition->confirmation_tag));
  // The interim hash covers the tag, so the tag has to be in the commit before the hashes are
  // computed. The whole order is confirmed hash, keys, tag, interim hash.
  commit.auth.confirmation_tag = transition->confirmation_tag;
  EXPECT_EQ(transition->interim_transcript_hash,
            next_transcript_hashes(suite_.kdf(), current.interim_transcript_hash(), commit).value().interim);
}

TEST_P(GroupEpochTest, ExternalPubIsTheExternalKeyPairsPublicKey) {
  const SecretBytes external_secret = fresh();
  auto extension = external_pub_extension(suite_, external_secret.view());
  ASSERT_TRUE(extension) << extension.error().message();
  EXPECT_EQ(extension->extension_type, ExtensionType::ExternalPub);
  // value() unwraps the decoding result, and the ASSERT then checks that the extension was found
  // in the list.
  const auto pub = read_extension<ExternalPub>({*extension}).value();
  ASSERT_TRUE(pub);
  // The key pair is derived deterministically from external_secret, so a second derivation gives
  // the same public key. That lets each member recover the private half without it being sent.
  EXPECT_EQ(pub->external_pub, external_key_pair(suite_, external_secret.view()).value().public_key);
  EXPECT_EQ(pub->external_pub.size(), suite_.hpke_public_key_size());
}

INSTANTIATE_TEST_SUITE_P(Suites, GroupEpochTest, ::testing::Values(fixture::kClassic, fixture::kPostQuantum),
                         fixture::suite_name);

}  // namespace
}  // namespace corvane::mls
