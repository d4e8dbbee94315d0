// A hand-built two-member epoch on each suite, the post-quantum one above all: a creator validates
// a joiner's key package, commits to adding it, welcomes the joiner, and both then agree on the
// exporter and read each other's private messages. Tree hashes and the commit secret are stand-ins
// (random bytes), since the ratchet tree is not part of this.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <variant>

#include "crypto/random.h"
#include "mls/codec/fields.h"
#include "mls/keypackages/key_package_validation.h"
#include "mls/messages/mls_message.h"
#include "mls/protection/content_auth.h"
#include "mls/protection/group_info_auth.h"
#include "mls/protection/private_message_protection.h"
#include "mls/protection/public_message_protection.h"
#include "mls/protection/transcript.h"
#include "mls/protection/welcome_crypto.h"
#include "mls/schedule/key_schedule.h"
#include "mls/schedule/secret_tree.h"
#include "mls/tests/member_fixture.h"

namespace corvane::mls {
namespace {

// Runs both sides of one group transition in a single test body. The creator's side is a chain in
// which each step needs the one before: the signed commit gives the confirmed transcript hash,
// that hash completes the context of epoch 1, the context enters the key schedule, and the
// schedule yields the confirmation tag. The joiner's side starts from the encoded Welcome and its
// own init key, so the comparisons at the end set keys derived from the Welcome against the
// creator's.
constexpr LeafIndex kCreator(0);
constexpr LeafIndex kJoinerLeaf(1);

class TwoMemberEpoch : public ::testing::TestWithParam<CipherSuite> {
 protected:
  // Members are initialised in declaration order and kdf_ is taken from suite_, so suite_ has to
  // stay above it.
  const SuiteProvider suite_ = fixture::provider(GetParam());
  const SuiteKdf& kdf_ = suite_.kdf();
  const fixture::TestMember creator_ = fixture::make_member("creator");
  const fixture::TestMember joiner_ = fixture::make_member("joiner");

  // Each call draws a new random tree hash, so two calls with equal arguments give different
  // contexts. Build one context per epoch and reuse that object for signing, the key schedule and
  // comparison.
  GroupContext context(Epoch epoch, Bytes confirmed_transcript_hash) const {
    GroupContext out;
    out.cipher_suite = suite_.suite();
    out.group_id = {0x9a, 0x0b};
    out.epoch = epoch;
    out.tree_hash = crypto::random_bytes(kdf_.hash_size()).expose();
    out.confirmed_transcript_hash = std::move(confirmed_transcript_hash);
    return out;
  }

  SecretBytes fresh() const { return crypto::random_bytes(kdf_.hash_size()); }
};

TEST_P(TwoMemberEpoch, CreatorAndJoinerShareTheEpoch) {
  // The joiner publishes a key package; the creator downloads and validates it.
  const KeyPackageBundle bundle = fixture::make_key_package(suite_, joiner_);
  // Going through encoded bytes means the validator sees what a peer would parse, not the joiner's
  // own object.
  const Bytes published = encode_bytes(MlsMessage{bundle.key_package}).value();
  auto downloaded = validate_key_package(suite_, KeyPackageIn::from_message(published).value(),
                                         KeyPackageRules{fixture::kNow, std::nullopt, {}});
  ASSERT_TRUE(downloaded) << downloaded.error().message();
  if (GetParam() == fixture::kPostQuantum) {
    EXPECT_EQ(downloaded->key_package().init_key.size(), 1216u);
    EXPECT_EQ(downloaded->key_package().leaf_node.encryption_key.size(), 1216u);
  }

  // Epoch 0: the creator alone, with a random epoch secret, and the interim hash of its tag.
  const GroupContext context0 = context(Epoch(0), {});
  // The temporaries from fresh() live until the end of this full expression, so their views stay
  // valid during the call. The zero secret takes the place of a pre-shared key.
  const EpochKeys keys0 =
      advance_epoch(kdf_, fresh().view(), fresh().view(), kdf_.zero_secret().view(), encode_bytes(context0).value())
          .value();
  // Both the tag and the interim hash are taken over an empty confirmed transcript hash, the same
  // value context0 was built with.
  const Bytes interim0 =
      interim_transcript_hash(kdf_, {}, confirmation_tag(kdf_, keys0.secrets.confirmation_key.view(), {}).value())
          .value();

  // The commit that adds the joiner, and the epoch it creates.
  FramedContent framed;
  framed.group_id = context0.group_id;
  framed.epoch = context0.epoch;
  framed.sender = Sender{MemberSender{kCreator}};
  framed.content.value = Commit{{ProposalOrRef{Proposal{Add{downloaded->key_package()}}}}, std::nullopt};
  // A member's signature covers the context of the epoch it is sent in, hence context0 and not the
  // epoch the commit creates.
  auto commit =
      sign_content(suite_, WireFormat::PublicMessage, std::move(framed), creator_.signature_seed.view(), &context0);
  ASSERT_TRUE(commit) << commit.error().message();
  // The confirmed hash covers the content and signature but not the confirmation tag, so it can be
  // computed while the tag is still unset.
  const Bytes confirmed1 = confirmed_transcript_hash(kdf_, interim0, *commit).value();
  const GroupContext context1 = context(Epoch(1), confirmed1);
  // The init secret of epoch 0 links the two epochs.
  const EpochKeys keys1 = advance_epoch(kdf_, keys0.secrets.init_secret.view(), fresh().view(),
                                        kdf_.zero_secret().view(), encode_bytes(context1).value())
                              .value();
  // The tag has to be set before the next two steps, because the interim hash is computed from it
  // and the public message carries it.
  commit->auth.confirmation_tag = confirmation_tag(kdf_, keys1.secrets.confirmation_key.view(), confirmed1).value();
  const Bytes interim1 = next_transcript_hashes(kdf_, interim0, *commit).value().interim;
  // Receivers of the commit are still in epoch 0, so its context and membership key protect the
  // message. This moves the commit away, so it must come after the transcript hashes.
  EXPECT_TRUE(protect_public_message(suite_, std::move(*commit), &context0, keys0.secrets.membership_key.view()));

  // The tag is computed again because the commit that held it has been moved from; the same key
  // and hash give the same tag.
  GroupInfo group_info{
      context1, {}, confirmation_tag(kdf_, keys1.secrets.confirmation_key.view(), confirmed1).value(), kCreator, {}};
  ASSERT_TRUE(sign_group_info(suite_, group_info, creator_.signature_seed.view()));
  // The joiner gets the joiner secret, from which it derives the epoch itself. There is no path
  // secret, as the commit has no path, and no pre-shared key.
  const GroupSecrets secrets{keys1.joiner_secret.clone(), std::nullopt, {}};
  const WelcomeRecipient recipients[] = {{downloaded->key_package(), secrets}};
  auto welcome = seal_welcome(suite_, group_info, keys1.welcome_secret.view(), recipients);
  ASSERT_TRUE(welcome) << welcome.error().message();
  EXPECT_EQ(welcome->secrets.at(0).encrypted_group_secrets.kem_output.size(), suite_.hpke_encapsulation_size());
  const Bytes sent = encode_bytes(MlsMessage{std::move(*welcome)}).value();

  // The joiner opens the Welcome with its key package's private init key.
  const Welcome received = std::get<Welcome>(decode_mls_message(sent).value().body);
  auto joined = open_welcome(suite_, received, bundle.key_package, bundle.init_private_key.view(),
                             [this](const GroupInfo& info) -> Result<Bytes> {
                               if (info.signer != kCreator) return fail("blank leaf");
                               return creator_.signature_key;
                             });
  ASSERT_TRUE(joined) << joined.error().message();
  EXPECT_EQ(joined->epoch.group_info.group_context, context1);
  // The joiner never saw the commit; it gets this hash from the confirmed hash and tag in the
  // GroupInfo.
  EXPECT_EQ(joined->epoch.interim_transcript_hash, interim1);

  const Bytes exporter_context = {1, 2, 3};
  const auto exported = [&](const EpochKeys& keys) {
    return mls_exporter(kdf_, keys.secrets.exporter_secret.view(), "room key", exporter_context, 32).value();
  };
  EXPECT_EQ(exported(joined->epoch.keys), exported(keys1));
  EXPECT_EQ(joined->epoch.keys.secrets.epoch_authenticator, keys1.secrets.epoch_authenticator);

  // Each reads the other's private messages of the new epoch.
  const SignatureKeyLookup members = [this](const FramedContent& content) -> Result<Bytes> {
    const auto& sender = std::get<MemberSender>(content.sender.value);
    if (sender.leaf_index == kCreator) return creator_.signature_key;
    if (sender.leaf_index == kJoinerLeaf) return joiner_.signature_key;
    return fail("blank leaf");
  };
  // Each side grows its own two-leaf tree from its own encryption secret, so a message opens only
  // if the two secrets agree.
  SecretTree creator_tree = SecretTree::create(kdf_, keys1.secrets.encryption_secret.view(), 2).value();
  SecretTree joiner_tree = SecretTree::create(kdf_, joined->epoch.keys.secrets.encryption_secret.view(), 2).value();
  const auto send = [&](LeafIndex from, const fixture::TestMember& member, SecretTree& tree, const EpochKeys& keys,
                        std::string_view text) {
    FramedContent content;
    content.group_id = context1.group_id;
    content.epoch = context1.epoch;
    content.sender = Sender{MemberSender{from}};
    content.content.value = ApplicationData{SecretBytes(crypto::as_bytes(text))};
    AuthenticatedContent signed_content =
        sign_content(suite_, WireFormat::PrivateMessage, std::move(content), member.signature_seed.view(), &context1)
            .value();
    return protect_private_message(suite_, std::move(signed_content), tree, keys.secrets.sender_data_secret.view())
        .value();
  };
  // A failure comes back as text, so a mismatch in EXPECT_EQ prints the reason.
  const auto read = [&](const PrivateMessage& message, SecretTree& tree, const EpochKeys& keys) {
    auto opened =
        unprotect_private_message(suite_, message, tree, keys.secrets.sender_data_secret.view(), context1, members);
    if (!opened) return "not opened: " + opened.error().message();
    const auto& data = std::get<ApplicationData>(opened->content().content.value).data;
    return std::string(data.begin(), data.end());
  };
  // The sender seals with its own tree and the reader opens with the other one. The reply uses the
  // same two trees in swapped roles.
  EXPECT_EQ(read(send(kCreator, creator_, creator_tree, keys1, "welcome"), joiner_tree, joined->epoch.keys), "welcome");
  EXPECT_EQ(read(send(kJoinerLeaf, joiner_, joiner_tree, joined->epoch.keys, "thanks"), creator_tree, keys1), "thanks");
}

INSTANTIATE_TEST_SUITE_P(BothSuites, TwoMemberEpoch, ::testing::Values(fixture::kPostQuantum, fixture::kClassic),
                         fixture::suite_name);

}  // namespace
}  // namespace corvane::mls
