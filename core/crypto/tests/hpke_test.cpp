// The behaviour of HPKE: the single-shot functions of hpke.h on both suites, and the generic
// contexts underneath them.
#include "crypto/hpke.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "crypto/hpke_context.h"
#include "crypto/hpke_kem.h"
#include "crypto/hpke_setup.h"
#include "crypto/hpke_suite.h"
#include "crypto/keccak.h"
#include "crypto/xwing.h"
#include "testing/hex.h"

namespace corvane::crypto {
namespace {

using testing::to_hex;

// Sealing and opening must be given the same info and associated data; the failure cases below
// change one of them at a time.
const Bytes kInfo = to_bytes(as_bytes("sealing info"));
const Bytes kAssociatedData = to_bytes(as_bytes("associated data"));
const Bytes kHpkePlaintext = to_bytes(as_bytes("a secret worth keeping"));

// An empty plaintext leaves only the tag, one byte is less than an AES block, and 1000 bytes make
// 62 whole blocks and 8 bytes over.
constexpr size_t kPlaintextLengths[] = {0, 1, 1000};

Bytes filled(size_t size, uint8_t value) { return Bytes(size, value); }

// One fixed key pair per suite, so failures reproduce.
class HpkeSuites : public ::testing::TestWithParam<bool> {
 protected:
  bool post_quantum() const { return GetParam(); }
  // The same ikm_byte gives the same pair on every call; a test that needs a second recipient
  // passes another byte. ASSERT macros return void and cannot be used in this function, so a
  // failure is recorded with ADD_FAILURE and an empty pair goes back to a test that keeps running.
  HpkeKeyPair key_pair(uint8_t ikm_byte = 1) const {
    auto pair = hpke_derive_key_pair(post_quantum(), filled(32, ikm_byte));
    if (!pair) {
      ADD_FAILURE() << "key derivation failed: " << pair.error().message();
      return {};
    }
    return std::move(*pair);
  }
  // The post-quantum size is an ML-KEM-768 ciphertext of 1088 bytes plus an X25519 public key of
  // 32.
  size_t encapsulated_key_size() const { return post_quantum() ? 1120 : 32; }
};

// Bool() runs each test with false and then true. The names replace the default parameter indices
// in the test output.
INSTANTIATE_TEST_SUITE_P(Hpke, HpkeSuites, ::testing::Bool(),
                         [](const auto& param_info) { return param_info.param ? "PostQuantum" : "Classic"; });

TEST(Hpke, SealRefusesPublicKeysOfOtherLengths) {
  // hpke_seal takes no suite flag, so the length of the public key is what tells the suites apart:
  // 32 or 1216 bytes. The list holds the lengths one below and one above each of these, besides an
  // empty key and one of 64 bytes.
  constexpr size_t kLengths[] = {0, 31, 33, 64, 1215, 1217};
  for (const size_t length : kLengths) {
    const auto sealed = hpke_seal(filled(length, 9), kInfo, kAssociatedData, kHpkePlaintext);
    ASSERT_FALSE(sealed.has_value()) << "length " << length;
    EXPECT_EQ(sealed.error(), Error::bad_key()) << "length " << length;
  }
}

TEST_P(HpkeSuites, KeyPairsHaveTheSuitesSizes) {
  const HpkeKeyPair pair = key_pair();
  // Both suites keep 32 private bytes: an X25519 key, or the seed from which X-Wing expands its
  // two key pairs. The public key of 1216 bytes is 1184 for ML-KEM-768 plus 32 for X25519.
  EXPECT_EQ(pair.private_key.size(), 32U);
  EXPECT_EQ(pair.public_key.size(), post_quantum() ? 1216U : 32U);
}

TEST_P(HpkeSuites, SealedSizesFollowTheSuite) {
  const HpkeKeyPair pair = key_pair();
  for (const size_t length : kPlaintextLengths) {
    const auto sealed = hpke_seal(pair.public_key, kInfo, kAssociatedData, filled(length, 7));
    ASSERT_TRUE(sealed.has_value()) << sealed.error().message();
    EXPECT_EQ(sealed->encapsulated_key.size(), encapsulated_key_size());
    // The 16 bytes are the GCM tag, so the three lengths give 16, 17 and 1016 bytes.
    EXPECT_EQ(sealed->ciphertext.size(), length + 16);
  }
}

TEST_P(HpkeSuites, OpensWhatWasSealed) {
  const HpkeKeyPair pair = key_pair();
  for (const size_t length : kPlaintextLengths) {
    const Bytes plaintext = filled(length, 0x5a);
    const auto sealed = hpke_seal(pair.public_key, kInfo, kAssociatedData, plaintext);
    ASSERT_TRUE(sealed.has_value()) << sealed.error().message();
    // Unlike sealing, opening has to be told the suite, since a private key has 32 bytes in either
    // one.
    const auto opened = hpke_open(post_quantum(), pair.private_key.view(), sealed->encapsulated_key, sealed->ciphertext,
                                  kInfo, kAssociatedData);
    ASSERT_TRUE(opened.has_value()) << opened.error().message();
    EXPECT_EQ(to_hex(opened->view()), to_hex(plaintext));
  }
}

// The inputs of both calls are identical, so the difference can only come from the randomness
// drawn for the encapsulation. The AEAD key and nonce follow from its shared secret, which is why
// the ciphertext changes along with the encapsulated key.
TEST_P(HpkeSuites, EachSealIsAFreshEncapsulation) {
  const HpkeKeyPair pair = key_pair();
  const auto first = hpke_seal(pair.public_key, kInfo, kAssociatedData, kHpkePlaintext);
  const auto second = hpke_seal(pair.public_key, kInfo, kAssociatedData, kHpkePlaintext);
  ASSERT_TRUE(first.has_value() && second.has_value());
  EXPECT_NE(first->encapsulated_key, second->encapsulated_key);
  EXPECT_NE(first->ciphertext, second->ciphertext);
}

// Every way of opening with something other than what was sealed: one test, one case per fault.
TEST_P(HpkeSuites, OpenFailuresAreAllDecryptionFailed) {
  const HpkeKeyPair pair = key_pair();
  const HpkeKeyPair other = key_pair(2);
  const auto sealed = hpke_seal(pair.public_key, kInfo, kAssociatedData, kHpkePlaintext);
  ASSERT_TRUE(sealed.has_value()) << sealed.error().message();
  const Bytes& enc = sealed->encapsulated_key;
  const Bytes& ct = sealed->ciphertext;

  Bytes altered_enc = enc;
  // In the post-quantum suite this byte belongs to the ML-KEM part. ML-KEM answers an altered
  // ciphertext of the right length with a different shared secret instead of an error, so the
  // fault only shows when the AEAD tag is checked.
  altered_enc.at(0) ^= 0x01;
  Bytes altered_ct = ct;
  // The last byte lies in the tag, as the tag closes the ciphertext.
  altered_ct.at(altered_ct.size() - 1) ^= 0x01;
  const Bytes short_enc(enc.begin(), enc.end() - 1);
  Bytes long_enc = enc;
  long_enc.push_back(0);
  const Bytes wrong_info = to_bytes(as_bytes("other info"));
  const Bytes wrong_aad = to_bytes(as_bytes("other associated data"));

  // The views own nothing. Whatever a case points at has to be a named local that outlives the
  // loop below, as the altered copies above are; a temporary Bytes in the table would leave a
  // dangling view.
  struct Case {
    std::string name;
    bool post_quantum;
    ByteView private_key;
    ByteView enc;
    ByteView ct;
    ByteView info;
    ByteView aad;
  };
  const ByteView sk = pair.private_key.view();
  // Each row departs from the sealed message in one input only, so a row that opens points at the
  // check that is missing. The 15-byte ciphertext is one byte too short to hold even a tag.
  const std::vector<Case> cases = {
      {"wrong info", post_quantum(), sk, enc, ct, wrong_info, kAssociatedData},
      {"wrong associated data", post_quantum(), sk, enc, ct, kInfo, wrong_aad},
      {"wrong private key", post_quantum(), other.private_key.view(), enc, ct, kInfo, kAssociatedData},
      {"private key of 31 bytes", post_quantum(), sk.first(31), enc, ct, kInfo, kAssociatedData},
      {"empty private key", post_quantum(), {}, enc, ct, kInfo, kAssociatedData},
      {"wrong suite flag", !post_quantum(), sk, enc, ct, kInfo, kAssociatedData},
      {"encapsulated key one byte short", post_quantum(), sk, short_enc, ct, kInfo, kAssociatedData},
      {"encapsulated key one byte long", post_quantum(), sk, long_enc, ct, kInfo, kAssociatedData},
      {"empty encapsulated key", post_quantum(), sk, {}, ct, kInfo, kAssociatedData},
      {"altered encapsulated key", post_quantum(), sk, altered_enc, ct, kInfo, kAssociatedData},
      {"altered ciphertext", post_quantum(), sk, enc, altered_ct, kInfo, kAssociatedData},
      {"ciphertext shorter than a tag", post_quantum(), sk, enc, ByteView(ct).first(15), kInfo, kAssociatedData},
  };
  for (const Case& c : cases) {
    const auto opened = hpke_open(c.post_quantum, c.private_key, c.enc, c.ct, c.info, c.aad);
    ASSERT_FALSE(opened.has_value()) << c.name;
    // All rows must give the very same error, so that the result does not tell a caller which
    // input was wrong.
    EXPECT_EQ(opened.error(), Error::decrypt()) << c.name;
  }
}

TEST_P(HpkeSuites, DerivationIsDeterministicAndNewPairsDiffer) {
  // Two separate calls with the same input must agree in both halves of the pair, while another
  // input byte must change the public key.
  const HpkeKeyPair first = key_pair(3);
  const HpkeKeyPair again = key_pair(3);
  EXPECT_EQ(first.private_key, again.private_key);
  EXPECT_EQ(first.public_key, again.public_key);
  EXPECT_NE(first.public_key, key_pair(4).public_key);

  // These pairs take no input keying material, so two calls in a row must differ.
  auto fresh = hpke_new_key_pair(post_quantum());
  auto another = hpke_new_key_pair(post_quantum());
  ASSERT_TRUE(fresh.has_value() && another.has_value());
  EXPECT_NE(fresh->private_key, another->private_key);
  EXPECT_NE(fresh->public_key, another->public_key);
  EXPECT_EQ(fresh->public_key.size(), first.public_key.size());
}

// The X-Wing derivation decides whether keys derived on other devices match ours: the key pair of
// the seed SHAKE256(ikm, 32), with no labels.
TEST(Hpke, XWingDerivationUsesTheUnlabelledSeed) {
  const Bytes ikm = filled(32, 0x42);
  const auto pair = hpke_derive_key_pair(true, ikm);
  ASSERT_TRUE(pair.has_value()) << pair.error().message();
  // The private key is the 32-byte seed itself, not an expanded key. Comparing in hex lets a
  // mismatch show both values, which printing SecretBytes would hide behind "***".
  EXPECT_EQ(to_hex(pair->private_key.view()), to_hex(shake256(ikm, 32).view()));
  // Computed again from the private key alone, so the two halves of the derived pair are shown to
  // belong together.
  const auto public_key = xwing::public_key(pair->private_key.view());
  ASSERT_TRUE(public_key.has_value());
  EXPECT_EQ(pair->public_key, *public_key);
}

TEST(Hpke, SealingToASmallOrderX25519KeyIsABadKey) {
  // The all-zero point gives an all-zero shared secret whatever the ephemeral key.
  const auto sealed = hpke_seal(filled(32, 0), kInfo, kAssociatedData, kHpkePlaintext);
  ASSERT_FALSE(sealed.has_value());
  EXPECT_EQ(sealed.error(), Error::bad_key());

  // On opening, the same zero point arrives as the encapsulated key, which is part of the message
  // and not a key the caller chose, hence the decrypt error instead of bad_key. The ciphertext has
  // the full length of 22 + 16 bytes, so it is not refused for being too short.
  auto pair = hpke_derive_key_pair(false, filled(32, 1));
  ASSERT_TRUE(pair.has_value());
  const auto opened = hpke_open(false, pair->private_key.view(), filled(32, 0), filled(kHpkePlaintext.size() + 16, 0),
                                kInfo, kAssociatedData);
  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(opened.error(), Error::decrypt());
}

TEST(HpkeSuiteId, CarriesTheCodePoints) {
  // A fixed four-byte prefix is followed by two bytes each for the KEM, KDF and AEAD: 0020, 0001
  // and 0001 here. The KEM's own identifier further down has a three-byte prefix and the KEM code
  // alone.
  EXPECT_EQ(to_hex(hpke::suite_id(hpke::kClassicSuite)), "48504b45002000010001");
  // X-Wing's HPKE code point, not its MLS one (0x004D), in the post-quantum sealing suite.
  EXPECT_EQ(to_hex(hpke::suite_id(hpke::kPostQuantumSuite)), "48504b45647a00010002");
  EXPECT_EQ(to_hex(hpke::suite_id(hpke::kPostQuantumSha384Suite)), "48504b45647a00020002");
  EXPECT_EQ(to_hex(hpke::kem_suite_id(hpke::KemId::DhkemX25519Sha256)), "4b454d0020");
}

// Contexts on every suite the MLS layer may ask for, X-Wing with HKDF-SHA384 among them.
class HpkeContexts : public ::testing::TestWithParam<hpke::Suite> {
 protected:
  // Builds a connected pair of contexts, both at sequence number 0, from one encapsulation. A
  // failed ASSERT in SetUp keeps GoogleTest from running the test body, so the tests may use both
  // optionals without checking them.
  void SetUp() override {
    auto pair = hpke::derive_key_pair(GetParam().kem, filled(32, 6));
    ASSERT_TRUE(pair.has_value());
    auto sender = hpke::setup_base_sender(GetParam(), pair->public_key, kInfo);
    ASSERT_TRUE(sender.has_value()) << sender.error().message();
    auto recipient = hpke::setup_base_recipient(GetParam(), sender->encapsulated_key, pair->private_key.view(), kInfo);
    ASSERT_TRUE(recipient.has_value()) << recipient.error().message();
    sender_.emplace(std::move(sender->context));
    recipient_.emplace(std::move(*recipient));
  }

  std::optional<hpke::SenderContext> sender_;
  std::optional<hpke::RecipientContext> recipient_;
};

INSTANTIATE_TEST_SUITE_P(Hpke, HpkeContexts,
                         ::testing::Values(hpke::kClassicSuite, hpke::kPostQuantumSuite, hpke::kPostQuantumSha384Suite,
                                           hpke::Suite{hpke::KemId::DhkemX25519Sha256, hpke::KdfId::HkdfSha384,
                                                       hpke::AeadId::Aes256Gcm}),
                         [](const auto& param_info) {
                           // The first four bytes are the same for all suites and are dropped. The
                           // remaining six give a distinct name of letters and digits, such as
                           // Suite002000010001.
                           const auto id = hpke::suite_id(param_info.param);
                           return "Suite" + to_hex(ByteView(id).subspan(4));
                         });

TEST_P(HpkeContexts, MessagesOpenInOrderOnly) {
  std::vector<Bytes> sealed;
  for (uint8_t i = 0; i < 3; ++i) {
    // Message i is ten bytes of value i, so a message opened out of turn would show in the
    // comparison below.
    auto ct = sender_->seal(kAssociatedData, filled(10, i));
    ASSERT_TRUE(ct.has_value()) << ct.error().message();
    sealed.push_back(std::move(*ct));
  }
  EXPECT_EQ(sender_->sequence_number(), 3U);
  // The same plaintext under the next sequence number gives a different ciphertext.
  const auto repeated = sender_->seal(kAssociatedData, filled(10, 0));
  ASSERT_TRUE(repeated.has_value());
  EXPECT_NE(sealed[0], *repeated);

  // Message 1 before message 0 fails and leaves the recipient waiting for message 0.
  const auto early = recipient_->open(kAssociatedData, sealed[1]);
  ASSERT_FALSE(early.has_value());
  EXPECT_EQ(early.error(), Error::decrypt());
  EXPECT_EQ(recipient_->sequence_number(), 0U);

  // The failed attempt above must not have used up a number, or message 0 would no longer open
  // here. After the loop the recipient expects number 3, while the replayed message was sealed
  // under number 2.
  for (uint8_t i = 0; i < 3; ++i) {
    const auto opened = recipient_->open(kAssociatedData, sealed[i]);
    ASSERT_TRUE(opened.has_value()) << "message " << int{i};
    EXPECT_EQ(to_hex(opened->view()), to_hex(filled(10, i))) << "message " << int{i};
  }
  // A replay of an opened message fails too.
  EXPECT_FALSE(recipient_->open(kAssociatedData, sealed[2]).has_value());
}

TEST_P(HpkeContexts, BothEndsExportTheSameSecrets) {
  const Bytes exporter_context = to_bytes(as_bytes("exporter context"));
  // Exporting depends on the exporter context and length, not on messages sent, so the two ends
  // agree without exchanging anything further.
  const auto sent = sender_->export_secret(exporter_context, 32);
  const auto received = recipient_->export_secret(exporter_context, 32);
  ASSERT_TRUE(sent.has_value() && received.has_value());
  EXPECT_EQ(*sent, *received);
  const auto other = sender_->export_secret(to_bytes(as_bytes("other context")), 32);
  ASSERT_TRUE(other.has_value());
  EXPECT_NE(*sent, *other);

  // HKDF expands to at most 255 hash outputs: 8160 bytes with SHA-256 and 12240 with SHA-384. The
  // limit itself must work and one byte more must fail. The 70000 at the end is also beyond 65535,
  // the largest length that the two-byte length field of HPKE's labelled expansion can carry.
  const size_t limit = 255 * hpke::kdf_size(GetParam().kdf);
  const auto longest = sender_->export_secret(exporter_context, limit);
  ASSERT_TRUE(longest.has_value()) << longest.error().message();
  EXPECT_EQ(longest->size(), limit);
  const auto too_long = sender_->export_secret(exporter_context, limit + 1);
  ASSERT_FALSE(too_long.has_value());
  EXPECT_EQ(too_long.error().kind(), Error::Kind::Provider);
  EXPECT_FALSE(sender_->export_secret(exporter_context, 70000).has_value());
}

// The last sequence number is used once; after it both ends refuse instead of wrapping round to a
// nonce already used.
TEST(HpkeContext, SequenceNumberExhaustionIsAnError) {
  const hpke::Suite suite = hpke::kClassicSuite;
  const Bytes shared_secret = filled(32, 8);
  // The schedule runs twice because each context takes its keys by move.
  auto sender_keys = hpke::key_schedule(suite, shared_secret, kInfo);
  auto recipient_keys = hpke::key_schedule(suite, shared_secret, kInfo);
  ASSERT_TRUE(sender_keys.has_value() && recipient_keys.has_value());
  const uint64_t last = hpke::Context::kLastSequenceNumber;
  // The third argument sets the starting sequence number, which brings the limit within reach
  // without sealing every earlier message.
  hpke::SenderContext sender(suite, std::move(*sender_keys), last);
  hpke::RecipientContext recipient(suite, std::move(*recipient_keys), last);

  const auto ct = sender.seal(kAssociatedData, kHpkePlaintext);
  ASSERT_TRUE(ct.has_value()) << ct.error().message();
  ASSERT_TRUE(recipient.open(kAssociatedData, *ct).has_value());

  // The number moved past the last one with the successful calls above. Both refusals come with
  // their own error, so running out is not mistaken for a ciphertext that failed to decrypt.
  const auto refused_seal = sender.seal(kAssociatedData, kHpkePlaintext);
  ASSERT_FALSE(refused_seal.has_value());
  EXPECT_EQ(refused_seal.error(), Error::provider("message limit reached"));
  const auto refused_open = recipient.open(kAssociatedData, *ct);
  ASSERT_FALSE(refused_open.has_value());
  EXPECT_EQ(refused_open.error(), Error::provider("message limit reached"));
  // The refused seal must leave the number where the last good one put it.
  EXPECT_EQ(sender.sequence_number(), last + 1);
}

}  // namespace
}  // namespace corvane::crypto
