// The key schedule against the interop key-schedule vectors: suite 1, and suite 7's SHA-384 cases
// through the KDF-only parameters (their P-384 external_pub is skipped).
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "mls/codec/codec.h"
#include "mls/messages/group_context.h"
#include "mls/schedule/key_schedule.h"
#include "mls/tests/schedule_vectors.h"

namespace corvane::mls {
namespace {

using test::expect_field;
using test::field;
using test::json;

// The case's GroupContext, with no extensions, encoded.
Bytes group_context(uint16_t suite, const Bytes& group_id, uint64_t epoch, const json& entry) {
  GroupContext context;
  context.cipher_suite = static_cast<CipherSuite>(suite);
  context.group_id = group_id;
  context.epoch = Epoch(epoch);
  context.tree_hash = field(entry, "tree_hash");
  context.confirmed_transcript_hash = field(entry, "confirmed_transcript_hash");
  Writer out;
  context.encode(out);
  return out.take();
}

// Both ways into an epoch go through this one check, so the secrets from advance_epoch and from
// join_epoch are held to the same vector fields.
void expect_secrets(const EpochKeys& keys, const json& entry) {
  expect_field(keys.joiner_secret.view(), entry, "joiner_secret");
  expect_field(keys.welcome_secret.view(), entry, "welcome_secret");
  const EpochSecrets& s = keys.secrets;
  expect_field(s.sender_data_secret.view(), entry, "sender_data_secret");
  expect_field(s.encryption_secret.view(), entry, "encryption_secret");
  expect_field(s.exporter_secret.view(), entry, "exporter_secret");
  expect_field(s.external_secret.view(), entry, "external_secret");
  expect_field(s.confirmation_key.view(), entry, "confirmation_key");
  expect_field(s.membership_key.view(), entry, "membership_key");
  expect_field(s.resumption_psk.view(), entry, "resumption_psk");
  expect_field(s.epoch_authenticator.view(), entry, "epoch_authenticator");
  expect_field(s.init_secret.view(), entry, "init_secret");
}

// Each case is a chain of epochs: the init secret derived in epoch n is an input of epoch n + 1,
// so the epochs have to run in file order and with one running init_secret.
TEST(KeyScheduleVectors, EveryEpochOfSupportedSuites) {
  test::CaseCount count;
  int external_pubs_checked = 0;
  for (const auto& file : test::mls_vector_files("key-schedule", true)) {
    const json cases = testing::read_json(file);
    for (size_t i = 0; i < cases.size(); ++i) {
      SCOPED_TRACE(test::where(file, i));
      const json& entry = cases[i];
      const auto code = entry.at("cipher_suite").get<uint16_t>();
      const auto kdf = test::case_kdf(entry);
      if (!kdf) {
        count.skipped();
        continue;
      }
      // Only our own suites have a KEM to derive external_pub with.
      const auto provider = SuiteProvider::of(static_cast<CipherSuite>(code));
      const Bytes group_id = field(entry, "group_id");
      // The file's initial value feeds epoch 0 only; from then on this variable holds what the
      // schedule itself derived.
      SecretBytes init_secret(field(entry, "initial_init_secret"));
      const json& epochs = entry.at("epochs");
      for (size_t n = 0; n < epochs.size(); ++n) {
        SCOPED_TRACE("epoch " + std::to_string(n));
        const json& epoch = epochs[n];
        // The loop index doubles as the epoch number, so a case's first entry is encoded as epoch
        // 0.
        const Bytes context = group_context(code, group_id, n, epoch);
        // Compared before any key is derived, so a mismatch here points at the encoding of the
        // context and not at the schedule that takes it as input.
        expect_field(context, epoch, "group_context");

        auto keys =
            advance_epoch(*kdf, init_secret.view(), field(epoch, "commit_secret"), field(epoch, "psk_secret"), context);
        ASSERT_TRUE(keys) << keys.error().message();
        expect_secrets(*keys, epoch);

        // A joiner reaches the same epoch from the joiner secret alone.
        auto joined = join_epoch(*kdf, field(epoch, "joiner_secret"), field(epoch, "psk_secret"), context);
        ASSERT_TRUE(joined) << joined.error().message();
        // This also compares joiner_secret, so join_epoch has to hand back the joiner secret it
        // was given.
        expect_secrets(*joined, epoch);

        // The export starts from the derived exporter secret, while label, context and length come
        // from the vector.
        const json& exporter = epoch.at("exporter");
        auto exported =
            mls_exporter(*kdf, keys->secrets.exporter_secret.view(), exporter.at("label").get<std::string>(),
                         field(exporter, "context"), exporter.at("length").get<uint32_t>());
        ASSERT_TRUE(exported) << exported.error().message();
        expect_field(exported->view(), exporter, "secret");

        if (provider) {
          auto external = external_key_pair(*provider, keys->secrets.external_secret.view());
          ASSERT_TRUE(external) << external.error().message();
          expect_field(external->public_key, epoch, "external_pub");
          ++external_pubs_checked;
        }
        // Moved out last, after expect_secrets has compared it; keys->secrets.init_secret must not
        // be read past this point.
        init_secret = std::move(keys->secrets.init_secret);
      }
      count.checked();
    }
  }
  // Without this, a run in which no case had a provider would skip the external_pub comparison
  // throughout and still pass.
  EXPECT_GT(external_pubs_checked, 0);
}

// Every secret input of the schedule has the hash's length; anything else is a caller's mistake
// that must not silently derive other keys.
TEST(KeySchedule, RefusesSecretsOfTheWrongLength) {
  // SHA-256 gives 32-byte secrets, so 32 is the accepted length and 31 misses it by one byte.
  const SuiteKdf kdf(crypto::Hash::Sha256, 16, 12);
  const Bytes good(32, 1);
  const Bytes short_secret(31, 1);
  const Bytes context = {1, 2, 3};
  // The three calls shorten one secret at a time and leave the other two good, so a refusal can be
  // put down to that argument.
  EXPECT_FALSE(advance_epoch(kdf, short_secret, good, good, context));
  EXPECT_FALSE(advance_epoch(kdf, good, short_secret, good, context));
  EXPECT_FALSE(advance_epoch(kdf, good, good, short_secret, context));
  // Too long is refused as well: 48 bytes would fit SHA-384 but not this hash.
  EXPECT_FALSE(join_epoch(kdf, Bytes(48, 1), good, context));
  // The same call with three good secrets succeeds, which shows that the refusals above come from
  // the lengths.
  auto keys = advance_epoch(kdf, good, good, good, context);
  ASSERT_TRUE(keys);
  EXPECT_EQ(keys->secrets.init_secret.size(), 32u);
}

}  // namespace
}  // namespace corvane::mls
