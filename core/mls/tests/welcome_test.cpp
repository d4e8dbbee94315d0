// Welcome sealing and opening: the interop welcome vectors open, and on both suites a Welcome made
// here for two new members gives each of them the creator's epoch, with one refusal per check.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "crypto/random.h"
#include "mls/codec/fields.h"
#include "mls/keypackages/key_package_validation.h"
#include "mls/messages/mls_message.h"
#include "mls/protection/group_info_auth.h"
#include "mls/protection/transcript.h"
#include "mls/protection/welcome_crypto.h"
#include "mls/tests/member_fixture.h"
#include "mls/tests/schedule_vectors.h"

namespace corvane::mls {
namespace {

using test::field;
using test::json;

// The body of an encoded MLSMessage; an empty one after reporting a failure.
template <class Body>
Body carried_body(ByteView bytes, const std::string& what) {
  // ADD_FAILURE records the failure but does not leave the test, so the caller goes on with a
  // default-built Body and later checks may fail too.
  auto message = decode_mls_message(bytes);
  if (!message) {
    ADD_FAILURE() << what << ": " << message.error().message();
    return {};
  }
  // Checked before std::get, which would throw on a message that decodes well but carries another
  // body.
  if (!std::holds_alternative<Body>(message->body)) {
    ADD_FAILURE() << what << ": another wire format";
    return {};
  }
  return std::move(std::get<Body>(message->body));
}

// Puts the field's name into the failure text, so a bad vector can be traced to the JSON entry at
// fault.
template <class Body>
Body body_of(const json& entry, const char* name) {
  return carried_body<Body>(field(entry, name), std::string("field ") + name);
}

// Each case is counted either as skipped, when its suite has no provider, or as checked, once it
// has passed through opening and validation. A Welcome that does not open ends the whole test, so
// later cases are not read, while a key package that fails validation is only recorded.
TEST(WelcomeVectors, EveryCaseOfSupportedSuites) {
  test::CaseCount count;
  for (const auto& file : testing::vector_files("mls", "welcome", ".json")) {
    // The passive-client-welcome files are another format, read by the passive client's tests.
    if (file.filename().string().starts_with("passive-client")) continue;
    const json cases = testing::read_json(file);
    for (size_t i = 0; i < cases.size(); ++i) {
      SCOPED_TRACE(test::where(file, i));
      const json& entry = cases[i];
      auto suite = SuiteProvider::of(static_cast<CipherSuite>(entry.at("cipher_suite").get<uint16_t>()));
      if (!suite) {
        count.skipped();
        continue;
      }
      const auto key_package = body_of<KeyPackage>(entry, "key_package");
      const auto welcome = body_of<Welcome>(entry, "welcome");
      const Bytes signer = field(entry, "signer_pub");
      // A vector names one signer key, so the lookup returns it without looking at the signer's
      // leaf index.
      auto joined = open_welcome(*suite, welcome, key_package, field(entry, "init_priv"),
                                 [&signer](const GroupInfo&) -> Result<Bytes> { return signer; });
      ASSERT_TRUE(joined) << joined.error().message();
      EXPECT_EQ(joined->epoch.group_info.group_context.cipher_suite, suite->suite());

      // The peer's key package passes our validation at a time inside its lifetime.
      const auto& lifetime = std::get<KeyPackageLeaf>(key_package.leaf_node.source).lifetime;
      auto valid =
          validate_key_package(*suite, KeyPackageIn(key_package), KeyPackageRules{lifetime.not_before, {}, {}});
      EXPECT_TRUE(valid) << "field key_package: " << valid.error().message();
      count.checked();
    }
  }
}

// A creator at leaf 0 entering epoch 1 of a group and welcoming new members into it.
class WelcomeRoundTrip : public ::testing::TestWithParam<CipherSuite> {
 protected:
  // What the creator holds after the commit: the GroupInfo it will seal and the keys it derived,
  // against which a joiner's result is compared.
  struct Epoch1 {
    GroupInfo group_info;
    EpochKeys keys;
  };

  // The epoch and its signed GroupInfo; `psk` enters the key schedule when given.
  Epoch1 make_epoch(ByteView psk) const {
    const SuiteKdf& kdf = suite_.kdf();
    GroupInfo group_info;
    group_info.group_context.cipher_suite = suite_.suite();
    group_info.group_context.group_id = {0x60, 0x0d};
    group_info.group_context.epoch = Epoch(1);
    group_info.group_context.tree_hash = Bytes(kdf.hash_size(), 0x71);
    group_info.group_context.confirmed_transcript_hash = Bytes(kdf.hash_size(), 0x72);
    group_info.signer = LeafIndex(0);
    const SecretBytes init_secret = crypto::random_bytes(kdf.hash_size());
    const SecretBytes commit_secret = crypto::random_bytes(kdf.hash_size());
    // The context must be complete here, since its encoding enters the key schedule. The order
    // after that is fixed too: the keys give the confirmation tag, and the signature covers the
    // tag, so signing comes last. A test that changes the GroupInfo later has to repeat the steps
    // that follow its change.
    EpochKeys keys = advance_epoch(kdf, init_secret.view(), commit_secret.view(), psk,
                                   encode_bytes(group_info.group_context).value())
                         .value();
    group_info.confirmation_tag =
        confirmation_tag(kdf, keys.secrets.confirmation_key.view(), group_info.group_context.confirmed_transcript_hash)
            .value();
    // EXPECT rather than ASSERT, because ASSERT macros need a function that returns void.
    EXPECT_TRUE(sign_group_info(suite_, group_info, creator_.signature_seed.view()));
    return Epoch1{std::move(group_info), std::move(keys)};
  }

  // A group without pre-shared keys feeds a zero secret of hash length into the schedule.
  Epoch1 make_epoch() const { return make_epoch(suite_.kdf().zero_secret().view()); }

  // The path secret is random and unrelated to the epoch's keys. It only shows whether the
  // optional field reaches the right joiner, and two calls give different values.
  GroupSecrets secrets_for(const EpochKeys& keys, bool with_path_secret) const {
    GroupSecrets secrets{keys.joiner_secret.clone(), std::nullopt, {}};
    if (with_path_secret) secrets.path_secret = PathSecret{crypto::random_bytes(suite_.kdf().hash_size())};
    return secrets;
  }

  // A Welcome for both joiners, sent over the wire.
  Welcome welcome_both(const Epoch1& epoch, const GroupSecrets& first, const GroupSecrets& second) const {
    // The order here is the order of the entries in the Welcome: entry 0 is for joiners_[0] and
    // entry 1 for joiners_[1]. The tampering cases rely on this when they change entry 0 and open
    // as joiner 0.
    const WelcomeRecipient recipients[] = {{joiners_[0].key_package, first}, {joiners_[1].key_package, second}};
    auto welcome = seal_welcome(suite_, epoch.group_info, epoch.keys.welcome_secret.view(), recipients);
    if (!welcome) {
      ADD_FAILURE() << welcome.error().message();
      return {};
    }
    return carried_body<Welcome>(encode_bytes(MlsMessage{std::move(*welcome)}).value(), "Welcome sent");
  }

  GroupInfoSignerLookup creator_key() const {
    // The lambda keeps a pointer to the fixture, so the lookup must not outlive the test object.
    return [this](const GroupInfo& info) -> Result<Bytes> {
      if (info.signer != LeafIndex(0)) return fail("blank leaf");
      return creator_.signature_key;
    };
  }

  // With no lookup given, a Welcome that names pre-shared keys is refused.
  Result<JoinedWelcome> open(const Welcome& welcome, size_t joiner, const PskLookup& psks = {}) const {
    return open_welcome(suite_, welcome, joiners_[joiner].key_package, joiners_[joiner].init_private_key.view(),
                        creator_key(), psks);
  }

  const SuiteProvider suite_ = fixture::provider(GetParam());
  const fixture::TestMember creator_ = fixture::make_member("creator");
  // The initialiser reads suite_, so suite_ must be declared above this member. The private init
  // keys stay in the bundles, which lets a test open the same Welcome as either joiner.
  const std::vector<KeyPackageBundle> joiners_ = [this] {
    std::vector<KeyPackageBundle> joiners;
    joiners.push_back(fixture::make_key_package(suite_, fixture::make_member("joiner 1")));
    joiners.push_back(fixture::make_key_package(suite_, fixture::make_member("joiner 2")));
    return joiners;
  }();
};

TEST_P(WelcomeRoundTrip, EachJoinerEntersTheCreatorsEpoch) {
  const Epoch1 epoch = make_epoch();
  // Only the first joiner gets a path secret, so mixing up the two entries would show in the
  // comparison of secrets below.
  const GroupSecrets with_path = secrets_for(epoch.keys, true);
  const GroupSecrets without_path = secrets_for(epoch.keys, false);
  const Welcome welcome = welcome_both(epoch, with_path, without_path);
  EXPECT_EQ(welcome.cipher_suite, suite_.suite());
  EXPECT_EQ(welcome.secrets[0].encrypted_group_secrets.kem_output.size(), suite_.hpke_encapsulation_size());

  for (size_t joiner = 0; joiner < 2; ++joiner) {
    SCOPED_TRACE("joiner " + std::to_string(joiner));
    auto joined = open(welcome, joiner);
    ASSERT_TRUE(joined) << joined.error().message();
    EXPECT_EQ(joined->secrets, joiner == 0 ? with_path : without_path);
    EXPECT_EQ(joined->epoch.group_info, epoch.group_info);
    const EpochSecrets& theirs = joined->epoch.keys.secrets;
    const EpochSecrets& ours = epoch.keys.secrets;
    EXPECT_EQ(theirs.exporter_secret, ours.exporter_secret);
    EXPECT_EQ(theirs.encryption_secret, ours.encryption_secret);
    EXPECT_EQ(theirs.epoch_authenticator, ours.epoch_authenticator);
    // An equal init secret means that both sides can also derive the next epoch, not just use this
    // one.
    EXPECT_EQ(theirs.init_secret, ours.init_secret);
    // The GroupInfo carries no interim hash, so the expected value is computed here from its
    // confirmed hash and tag.
    EXPECT_EQ(joined->epoch.interim_transcript_hash,
              interim_transcript_hash(suite_.kdf(), epoch.group_info.group_context.confirmed_transcript_hash,
                                      epoch.group_info.confirmation_tag)
                  .value());
  }
}

// One change to a genuine Welcome and the exact message it must cause, so a refusal by some other
// check does not pass the test.
struct WelcomeFault {
  const char* name;
  std::function<void(Welcome&)> tamper;
  const char* error;
};

TEST_P(WelcomeRoundTrip, TamperedWelcomesAreRefused) {
  const Epoch1 epoch = make_epoch();
  const GroupSecrets first = secrets_for(epoch.keys, false);
  const GroupSecrets second = secrets_for(epoch.keys, false);
  const Welcome genuine = welcome_both(epoch, first, second);
  // In the swapped case, joiner 0's reference moves to entry 1, whose ciphertext was sealed to
  // joiner 1. Joiner 0 finds its entry there and its private key fails on it. In the missing case
  // entry 0 is gone, so no reference matches and decryption is not reached.
  const WelcomeFault cases[] = {
      // The encrypted GroupInfo is the context of each member's HPKE encryption.
      {"group info", [](Welcome& w) { w.encrypted_group_info.back() ^= 1; }, "group secrets did not decrypt"},
      {"group secrets", [](Welcome& w) { w.secrets[0].encrypted_group_secrets.ciphertext.back() ^= 1; },
       "group secrets did not decrypt"},
      {"entries swapped", [](Welcome& w) { std::swap(w.secrets[0].new_member, w.secrets[1].new_member); },
       "group secrets did not decrypt"},
      {"entry missing", [](Welcome& w) { w.secrets.erase(w.secrets.begin()); }, "Welcome is not for this key package"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a new copy, so changes do not add up.
    Welcome welcome = genuine;
    c.tamper(welcome);
    auto joined = open(welcome, 0);
    ASSERT_FALSE(joined);
    EXPECT_EQ(joined.error().message(), c.error);
  }
  Welcome other_suite = genuine;
  // Kept out of the table because the expected message names the suite under test. The other suite
  // is whichever of the two this run does not use.
  other_suite.cipher_suite = GetParam() == fixture::kClassic ? fixture::kPostQuantum : fixture::kClassic;
  auto joined = open(other_suite, 0);
  ASSERT_FALSE(joined);
  EXPECT_EQ(joined.error().message(), "Welcome is of another cipher suite than " + std::string(suite_.name()));
}

TEST_P(WelcomeRoundTrip, GroupInfoMustBeSignedByTheSignerAndConfirmTheEpoch) {
  Epoch1 epoch = make_epoch();
  const GroupSecrets secrets = secrets_for(epoch.keys, false);
  const Welcome welcome = welcome_both(epoch, secrets, secrets);
  const fixture::TestMember stranger = fixture::make_member("stranger");
  // The Welcome itself is genuine and decrypts; only the key returned for the signer is wrong, so
  // the signature check is what fails.
  auto wrong_signer = open_welcome(suite_, welcome, joiners_[0].key_package, joiners_[0].init_private_key.view(),
                                   [&stranger](const GroupInfo&) -> Result<Bytes> { return stranger.signature_key; });
  ASSERT_FALSE(wrong_signer);
  EXPECT_EQ(wrong_signer.error().message(), "group info signature is invalid");

  auto blank_signer = open_welcome(suite_, welcome, joiners_[0].key_package, joiners_[0].init_private_key.view(),
                                   [](const GroupInfo&) -> Result<Bytes> { return fail("blank leaf"); });
  ASSERT_FALSE(blank_signer);
  // The lookup's own error reaches the caller unchanged.
  EXPECT_EQ(blank_signer.error().message(), "blank leaf");

  // A properly signed GroupInfo whose tag does not match the epoch's keys.
  epoch.group_info.confirmation_tag.back() ^= 1;
  // Signing again after the tag was changed is what lets the test reach the tag check; with the
  // old signature the GroupInfo would be refused as badly signed.
  ASSERT_TRUE(sign_group_info(suite_, epoch.group_info, creator_.signature_seed.view()));
  const Welcome unconfirmed = welcome_both(epoch, secrets, secrets);
  auto joined = open(unconfirmed, 0);
  ASSERT_FALSE(joined);
  EXPECT_EQ(joined.error().message(), "group info confirmation tag is invalid");
}

// Extensions of the GroupContext bind every member; a joiner refuses a group using one it lacks.
TEST_P(WelcomeRoundTrip, GroupExtensionsMustBeSupportedByTheJoiner) {
  Epoch1 epoch = make_epoch();
  // This changes the context after make_epoch derived keys from it, so the keys, tag and signature
  // below must all be made again, in that order.
  epoch.group_info.group_context.extensions = {Extension{static_cast<ExtensionType>(0x00ff), {1}}};
  // The keys follow the changed context, as a creator's would.
  const SuiteKdf& kdf = suite_.kdf();
  // The joiner secret is kept and only what follows from it is derived anew. That is enough
  // because a joiner starts from this secret and cannot tell which context it came from. Without
  // this step the tag check would fail and hide the extension check.
  epoch.keys = join_epoch(kdf, epoch.keys.joiner_secret.view(), kdf.zero_secret().view(),
                          encode_bytes(epoch.group_info.group_context).value())
                   .value();
  epoch.group_info.confirmation_tag = confirmation_tag(kdf, epoch.keys.secrets.confirmation_key.view(),
                                                       epoch.group_info.group_context.confirmed_transcript_hash)
                                          .value();
  ASSERT_TRUE(sign_group_info(suite_, epoch.group_info, creator_.signature_seed.view()));
  const GroupSecrets secrets = secrets_for(epoch.keys, false);
  auto joined = open(welcome_both(epoch, secrets, secrets), 0);
  ASSERT_FALSE(joined);
  EXPECT_EQ(joined.error().message(), "group uses extension 0x00FF, which this client does not support");
}

TEST_P(WelcomeRoundTrip, WrongInitKeyOpensNothing) {
  const Epoch1 epoch = make_epoch();
  const GroupSecrets secrets = secrets_for(epoch.keys, false);
  const Welcome welcome = welcome_both(epoch, secrets, secrets);
  // Joiner 0's key package selects entry 0, but the private key is joiner 1's. The entry is found,
  // and the failure comes from the decryption.
  auto joined =
      open_welcome(suite_, welcome, joiners_[0].key_package, joiners_[1].init_private_key.view(), creator_key());
  ASSERT_FALSE(joined);
  EXPECT_EQ(joined.error().message(), "group secrets did not decrypt");
}

TEST_P(WelcomeRoundTrip, PreSharedKeysEnterTheJoinersSchedule) {
  const SecretBytes psk_value = crypto::random_bytes(32);
  const PreSharedKeyId psk_id{ExternalPskId{{0x01, 0x02}}, Bytes(suite_.kdf().hash_size(), 0x03)};
  const Bytes encoded_id = encode_bytes(psk_id).value();
  // The encoded id goes in with the value, so the resulting secret depends on both.
  const PskInput input{encoded_id, psk_value.view()};
  const SecretBytes psk = psk_secret(suite_.kdf(), std::span(&input, 1)).value();
  const Epoch1 epoch = make_epoch(psk.view());
  GroupSecrets secrets = secrets_for(epoch.keys, false);
  // The Welcome carries just the id of the pre-shared key. The joiner has to supply the value
  // through its lookup.
  secrets.psks = {psk_id};
  const Welcome welcome = welcome_both(epoch, secrets, secrets);

  // Compares the whole id, including the bytes beside the external id, and returns a clone so that
  // psk_value stays usable.
  const PskLookup holds = [&](const PreSharedKeyId& id) -> Result<SecretBytes> {
    if (id != psk_id) return fail("unknown PSK");
    return psk_value.clone();
  };
  auto joined = open(welcome, 0, holds);
  ASSERT_TRUE(joined) << joined.error().message();
  EXPECT_EQ(joined->epoch.keys.secrets.exporter_secret, epoch.keys.secrets.exporter_secret);

  auto without = open(welcome, 0);
  ASSERT_FALSE(without);
  EXPECT_EQ(without.error().message(), "Welcome needs pre-shared keys that this client does not hold");

  // The group secrets still decrypt, as their encryption does not involve the pre-shared key. The
  // welcome secret is derived from the joiner secret together with that key, so a wrong value
  // gives a wrong key for the GroupInfo, and that is the step that fails.
  const PskLookup wrong = [](const PreSharedKeyId&) -> Result<SecretBytes> { return SecretBytes(Bytes(32, 9)); };
  auto wrong_value = open(welcome, 0, wrong);
  ASSERT_FALSE(wrong_value);
  EXPECT_EQ(wrong_value.error().message(), "group info did not decrypt");
}

TEST_P(WelcomeRoundTrip, SealingRefusesAnotherSuitesKeyPackage) {
  const Epoch1 epoch = make_epoch();
  const GroupSecrets secrets = secrets_for(epoch.keys, false);
  const CipherSuite other = GetParam() == fixture::kClassic ? fixture::kPostQuantum : fixture::kClassic;
  const KeyPackageBundle foreign = fixture::make_key_package(fixture::provider(other), fixture::make_member("foreign"));
  // The epoch and secrets belong to the suite under test and only the key package is foreign, so
  // the refusal can come from nothing else. It happens while sealing, before a Welcome exists.
  const WelcomeRecipient recipients[] = {{foreign.key_package, secrets}};
  auto welcome = seal_welcome(suite_, epoch.group_info, epoch.keys.welcome_secret.view(), recipients);
  ASSERT_FALSE(welcome);
  EXPECT_EQ(welcome.error().message(), "key package is of another cipher suite than " + std::string(suite_.name()));
}

INSTANTIATE_TEST_SUITE_P(BothSuites, WelcomeRoundTrip, ::testing::Values(fixture::kClassic, fixture::kPostQuantum),
                         fixture::suite_name);

}  // namespace
}  // namespace corvane::mls
