// Known answers for HPKE base mode: the RFC 9180 appendix A vectors and the post-quantum draft's
// vectors, as far as our KEMs, KDFs and AEADs reach.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "crypto/hpke_context.h"
#include "crypto/hpke_kem.h"
#include "crypto/hpke_setup.h"
#include "crypto/hpke_suite.h"
#include "crypto/mlkem768.h"
#include "crypto/xwing.h"
#include "testing/hex.h"
#include "testing/vectors.h"

namespace corvane::crypto::hpke {
namespace {

using nlohmann::json;
using testing::from_hex;
using testing::to_hex;

// These are compared with the raw code of an entry before any conversion to KemId, because the KEM
// checks for the draft are chosen by code.
constexpr uint16_t kXWingCode = 0x647A;
constexpr uint16_t kMlkem768Code = 0x0041;

// A missing field makes at() throw, which fails the test; a misspelt name cannot pass as an empty
// value.
Bytes field(const json& entry, const char* name) { return from_hex(entry.at(name).get<std::string>()); }

uint16_t code(const json& entry, const char* name) { return entry.at(name).get<uint16_t>(); }

// Compares in hex so that a mismatch shows both values; the caller's SCOPED_TRACE names the file
// and the entry.
void expect_field(ByteView actual, const json& entry, const char* name) {
  // EXPECT lets the caller go on after a mismatch, so one run shows every field of an entry that
  // differs.
  EXPECT_EQ(to_hex(actual), to_hex(field(entry, name))) << "field " << name;
}

std::string where(const std::filesystem::path& file, size_t index) {
  return file.filename().string() + " entry " + std::to_string(index);
}

// The KDF and AEAD of an entry when we implement both. The KEM code is carried as it stands: the
// key schedule sees the KEM only through its code in the suite identifier, so a foreign KEM's
// schedule can still be checked from its shared secret.
std::optional<Suite> schedule_suite(const json& entry) {
  // Without both algorithms there is nothing to run, and the callers take the empty result as a
  // reason to leave the schedule out.
  const auto kdf = kdf_from_code(code(entry, "kdf_id"));
  const auto aead = aead_from_code(code(entry, "aead_id"));
  if (!kdf || !aead) return std::nullopt;
  // The cast may yield a KemId that matches no enumerator. Such a suite is fit for the key
  // schedule and suite_id, but not for encapsulate or decapsulate.
  return Suite{static_cast<KemId>(code(entry, "kem_id")), *kdf, *aead};
}

// The key schedule's outputs, then every encryption in order through a sender and a recipient
// context, then every export from both.
void check_schedule_and_messages(const Suite& suite, const json& entry, SenderContext sender,
                                 RecipientContext recipient) {
  const Bytes shared_secret = field(entry, "shared_secret");
  const Bytes info = field(entry, "info");
  // The contexts arrive ready-made with their keys inside, so the schedule is run once more here
  // to compare the key, nonce and exporter secret themselves.
  auto keys = key_schedule(suite, shared_secret, info);
  ASSERT_TRUE(keys.has_value()) << keys.error().message();
  expect_field(keys->key.view(), entry, "key");
  expect_field(keys->base_nonce.view(), entry, "base_nonce");
  expect_field(keys->exporter_secret.view(), entry, "exporter_secret");

  const json& encryptions = entry.at("encryptions");
  // Each seal and open advances its context by one, and the nonce depends on that number. Both
  // contexts must therefore arrive unused, and the entries must be taken in file order: encryption
  // 2 only matches after 0 and 1.
  for (size_t i = 0; i < encryptions.size(); ++i) {
    SCOPED_TRACE("encryption " + std::to_string(i));
    const json& encryption = encryptions[i];
    const Bytes aad = field(encryption, "aad");
    auto sealed = sender.seal(aad, field(encryption, "pt"));
    ASSERT_TRUE(sealed.has_value()) << sealed.error().message();
    expect_field(*sealed, encryption, "ct");
    // The recipient gets the ciphertext from the file, not the one just sealed, so it is checked
    // independently of the sender.
    auto opened = recipient.open(aad, field(encryption, "ct"));
    ASSERT_TRUE(opened.has_value()) << opened.error().message();
    expect_field(opened->view(), encryption, "pt");
  }

  const json& exports = entry.at("exports");
  for (size_t i = 0; i < exports.size(); ++i) {
    SCOPED_TRACE("export " + std::to_string(i));
    const json& exported = exports[i];
    const Bytes exporter_context = field(exported, "exporter_context");
    const auto length = exported.at("L").get<size_t>();
    // The casts give both pointers one type, which the braced list needs. export_secret is called
    // through a const Context, and its result does not depend on how many messages went before.
    for (const Context* context : {static_cast<const Context*>(&sender), static_cast<const Context*>(&recipient)}) {
      auto value = context->export_secret(exporter_context, length);
      ASSERT_TRUE(value.has_value()) << value.error().message();
      expect_field(value->view(), exported, "exported_value");
    }
  }
}

// Contexts straight from the vector's shared secret, for entries whose KEM is not ours.
void check_schedule_from_shared_secret(const Suite& suite, const json& entry) {
  const Bytes shared_secret = field(entry, "shared_secret");
  const Bytes info = field(entry, "info");
  // Run once per end, because each context takes its keys by move.
  auto sender_keys = key_schedule(suite, shared_secret, info);
  auto recipient_keys = key_schedule(suite, shared_secret, info);
  ASSERT_TRUE(sender_keys.has_value() && recipient_keys.has_value());
  check_schedule_and_messages(suite, entry, SenderContext(suite, std::move(*sender_keys)),
                              RecipientContext(suite, std::move(*recipient_keys)));
}

TEST(HpkeVectors, Rfc9180BaseMode) {
  for (const auto& file : testing::vector_files("hpke", "rfc9180", ".json")) {
    const json entries = testing::read_json(file);
    size_t checked = 0;
    size_t skipped = 0;
    for (size_t index = 0; index < entries.size(); ++index) {
      const json& entry = entries[index];
      SCOPED_TRACE(where(file, index));
      // Here the KEM must be one of ours too, since the whole path from the input keying material
      // onwards is run.
      const auto kem = kem_from_code(code(entry, "kem_id"));
      const auto suite = schedule_suite(entry);
      // Mode 0 is base mode; the other modes mix in a pre-shared key or a sender key. Skipped
      // entries are counted for the message at the end.
      if (entry.at("mode").get<int>() != 0 || !kem || !suite) {
        ++skipped;
        continue;
      }
      ++checked;
      const Suite full = *suite;
      const Bytes info = field(entry, "info");

      // The pairs come from ikmR and ikmE, which checks the derivation before anything relies on
      // it. The steps after this take their inputs from the file instead of from earlier results,
      // so a mismatch points at the step that caused it.
      auto recipient_pair = derive_key_pair(*kem, field(entry, "ikmR"));
      ASSERT_TRUE(recipient_pair.has_value()) << recipient_pair.error().message();
      expect_field(recipient_pair->private_key.view(), entry, "skRm");
      expect_field(recipient_pair->public_key, entry, "pkRm");
      auto ephemeral_pair = derive_key_pair(*kem, field(entry, "ikmE"));
      ASSERT_TRUE(ephemeral_pair.has_value()) << ephemeral_pair.error().message();
      expect_field(ephemeral_pair->private_key.view(), entry, "skEm");
      expect_field(ephemeral_pair->public_key, entry, "pkEm");

      // The ephemeral pair is derived from ikmE instead of being drawn at random, which is what
      // makes enc and the shared secret comparable with the file.
      auto encapsulation = encapsulate(*kem, field(entry, "pkRm"), field(entry, "ikmE"));
      ASSERT_TRUE(encapsulation.has_value()) << encapsulation.error().message();
      expect_field(encapsulation->encapsulated_key, entry, "enc");
      expect_field(encapsulation->shared_secret.view(), entry, "shared_secret");
      auto decapsulated = decapsulate(*kem, field(entry, "enc"), field(entry, "skRm"));
      ASSERT_TRUE(decapsulated.has_value()) << decapsulated.error().message();
      expect_field(decapsulated->view(), entry, "shared_secret");

      // The context and the secret are intermediate values of the key schedule. Comparing them
      // narrows down a wrong key or nonce to the half of the schedule that went astray.
      auto context = key_schedule_context(full, info);
      ASSERT_TRUE(context.has_value()) << context.error().message();
      expect_field(*context, entry, "key_schedule_context");
      auto secret = key_schedule_secret(full, field(entry, "shared_secret"));
      ASSERT_TRUE(secret.has_value()) << secret.error().message();
      expect_field(secret->view(), entry, "secret");

      // This variant takes the ephemeral keying material as an argument; setup_base_sender has no
      // such parameter, so its output could not be compared with a known answer.
      auto sender = setup_base_sender_for_testing(full, field(entry, "pkRm"), info, field(entry, "ikmE"));
      ASSERT_TRUE(sender.has_value()) << sender.error().message();
      expect_field(sender->encapsulated_key, entry, "enc");
      auto recipient = setup_base_recipient(full, field(entry, "enc"), field(entry, "skRm"), info);
      ASSERT_TRUE(recipient.has_value()) << recipient.error().message();
      // Both contexts are fresh from setup and move into the check, which needs them at sequence
      // number 0.
      check_schedule_and_messages(full, entry, std::move(sender->context), std::move(*recipient));
    }
    // Without this, a file whose entries were all skipped, say after a change in how codes are
    // mapped, would pass with nothing compared.
    EXPECT_GT(checked, 0U) << file << ": no entry with our KEM, KDF and AEAD (" << skipped << " skipped)";
  }
}

// X-Wing entries: the KEM from the recipient's seed and the encapsulation seed onwards. Their
// ikmR → key pair step is a later, labelled derivation than ours and is not checked.
void check_xwing_kem(const json& entry) {
  // Starts from skRm, the 32-byte seed, and so passes over the derivation step that differs.
  auto public_key = xwing::public_key(field(entry, "skRm"));
  ASSERT_TRUE(public_key.has_value()) << public_key.error().message();
  expect_field(*public_key, entry, "pkRm");
  auto encapsulation = encapsulate(KemId::XWing, field(entry, "pkRm"), field(entry, "ikmE"));
  ASSERT_TRUE(encapsulation.has_value()) << encapsulation.error().message();
  expect_field(encapsulation->encapsulated_key, entry, "enc");
  expect_field(encapsulation->shared_secret.view(), entry, "shared_secret");
  auto decapsulated = decapsulate(KemId::XWing, field(entry, "enc"), field(entry, "skRm"));
  ASSERT_TRUE(decapsulated.has_value()) << decapsulated.error().message();
  expect_field(decapsulated->view(), entry, "shared_secret");
}

// The ML-KEM-768 entry: its private key is the 64-byte seed d ‖ z and ikmE is the message m.
void check_mlkem768_kem(const json& entry) {
  const Bytes seed = field(entry, "skRm");
  // The split below relies on this: first() and subspan() on a shorter seed would be undefined
  // behaviour.
  ASSERT_EQ(seed.size(), 2 * mlkem768::kSeedPartSize) << "field skRm";
  const ByteView seed_view(seed);
  auto key_pair =
      mlkem768::generate_key_pair(seed_view.first(mlkem768::kSeedPartSize), seed_view.subspan(mlkem768::kSeedPartSize));
  ASSERT_TRUE(key_pair.has_value()) << key_pair.error().message();
  expect_field(key_pair->encapsulation_key, entry, "pkRm");
  auto encapsulation = mlkem768::encapsulate(field(entry, "pkRm"), field(entry, "ikmE"));
  ASSERT_TRUE(encapsulation.has_value()) << encapsulation.error().message();
  expect_field(encapsulation->ciphertext, entry, "enc");
  expect_field(encapsulation->shared_secret.view(), entry, "shared_secret");
  // The file holds the seed and not the expanded decapsulation key, so the generated one is used.
  // Its ciphertext still comes from the file.
  auto decapsulated = mlkem768::decapsulate(key_pair->decapsulation_key.view(), field(entry, "enc"));
  ASSERT_TRUE(decapsulated.has_value()) << decapsulated.error().message();
  expect_field(decapsulated->view(), entry, "shared_secret");
}

TEST(HpkeVectors, PostQuantumDraft) {
  for (const auto& file : testing::vector_files("hpke", "hpke-pq", ".json")) {
    const json entries = testing::read_json(file);
    size_t checked = 0;
    size_t skipped = 0;
    for (size_t index = 0; index < entries.size(); ++index) {
      const json& entry = entries[index];
      SCOPED_TRACE(where(file, index));
      if (entry.at("mode").get<int>() != 0) {
        ++skipped;
        continue;
      }
      // An entry can be checked in two independent parts, its KEM and its key schedule. One with a
      // foreign KEM but a known KDF and AEAD still gets the second part, and an ML-KEM-768 entry
      // with an unknown KDF still gets the first. An entry that had both counts once.
      bool any = false;
      const uint16_t kem = code(entry, "kem_id");
      if (kem == kXWingCode) {
        check_xwing_kem(entry);
        any = true;
      } else if (kem == kMlkem768Code) {
        check_mlkem768_kem(entry);
        any = true;
      }
      if (const auto suite = schedule_suite(entry)) {
        // The identifier carries the KEM code of the entry unchanged, so it must match for foreign
        // KEMs as well. The schedule's labels include it, and a wrong one would alter every value
        // that follows.
        expect_field(suite_id(*suite), entry, "suite_id");
        check_schedule_from_shared_secret(*suite, entry);
        any = true;
      }
      if (any)
        ++checked;
      else
        ++skipped;
    }
    EXPECT_GT(checked, 0U) << file << ": no entry checked (" << skipped << " skipped)";
  }
}

}  // namespace
}  // namespace corvane::crypto::hpke
