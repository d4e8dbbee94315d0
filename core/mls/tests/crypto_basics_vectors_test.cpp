// The suite's labelled operations against the interop crypto-basics vectors.
#include <gtest/gtest.h>

#include <string>

#include "mls/schedule/suite.h"
#include "mls/tests/schedule_vectors.h"

namespace corvane::mls {
namespace {

using test::expect_field;
using test::field;
using test::json;

// Labels are plain text in the vectors, unlike the values that field() returns as Bytes.
std::string text(const json& entry, const char* name) { return entry.at(name).get<std::string>(); }

// Each operation has its own block so that its trace name ends with it. A failed ASSERT leaves
// only this function, so the caller still goes on to the signature and encryption checks.
void check_derivations(const SuiteProvider& suite, const json& entry) {
  const SuiteKdf& kdf = suite.kdf();
  {
    SCOPED_TRACE("ref_hash");
    const json& c = entry.at("ref_hash");
    auto out = kdf.ref_hash(text(c, "label"), field(c, "value"));
    ASSERT_TRUE(out) << out.error().message();
    expect_field(*out, c, "out");
  }
  {
    SCOPED_TRACE("expand_with_label");
    const json& c = entry.at("expand_with_label");
    // The output length comes from the vector and need not be the hash size. It is read as 16
    // bits, the width the length has in the MLS KDF label.
    auto out = kdf.expand_with_label(field(c, "secret"), text(c, "label"), field(c, "context"),
                                     c.at("length").get<uint16_t>());
    ASSERT_TRUE(out) << out.error().message();
    expect_field(out->view(), c, "out");
  }
  {
    SCOPED_TRACE("derive_secret");
    const json& c = entry.at("derive_secret");
    auto out = kdf.derive_secret(field(c, "secret"), text(c, "label"));
    ASSERT_TRUE(out) << out.error().message();
    expect_field(out->view(), c, "out");
  }
  {
    SCOPED_TRACE("derive_tree_secret");
    const json& c = entry.at("derive_tree_secret");
    // Unlike derive_secret, this takes a generation and an output length, both from the vector.
    auto out = kdf.derive_tree_secret(field(c, "secret"), text(c, "label"), c.at("generation").get<uint32_t>(),
                                      c.at("length").get<uint16_t>());
    ASSERT_TRUE(out) << out.error().message();
    expect_field(out->view(), c, "out");
  }
}

void check_signature(const SuiteProvider& suite, const json& entry) {
  SCOPED_TRACE("sign_with_label");
  const json& c = entry.at("sign_with_label");
  const Bytes pub = field(c, "pub");
  const Bytes content = field(c, "content");
  const std::string label = text(c, "label");
  // Checking the vector's own signature first shows that another implementation's signatures are
  // accepted, before anything signed here is involved.
  EXPECT_TRUE(suite.verify_with_label(pub, label, content, field(c, "signature"))) << "field signature";
  // The public key is derived again from the private one, which ties the key that signs below to
  // the key that verifies.
  auto public_key = suite.signature_public_key(field(c, "priv"));
  ASSERT_TRUE(public_key) << public_key.error().message();
  expect_field(*public_key, c, "pub");
  // The fresh signature is verified, not compared with the vector's bytes, because a scheme such
  // as ECDSA may give a different signature each time.
  auto fresh = suite.sign_with_label(field(c, "priv"), label, content);
  ASSERT_TRUE(fresh) << fresh.error().message();
  EXPECT_TRUE(suite.verify_with_label(pub, label, content, *fresh)) << "fresh signature";
  // The label is part of what is signed.
  EXPECT_FALSE(suite.verify_with_label(pub, label + "!", content, *fresh)) << "signature under another label";
}

void check_encryption(const SuiteProvider& suite, const json& entry) {
  SCOPED_TRACE("encrypt_with_label");
  const json& c = entry.at("encrypt_with_label");
  const Bytes priv = field(c, "priv");
  const Bytes context = field(c, "context");
  const std::string label = text(c, "label");
  // Opening the vector's ciphertext checks agreement with other implementations; the round trip
  // below could pass even if both directions shared the same mistake.
  auto opened = suite.decrypt_with_label(priv, label, context, field(c, "kem_output"), field(c, "ciphertext"));
  ASSERT_TRUE(opened) << opened.error().message();
  expect_field(opened->view(), c, "plaintext");

  // HPKE uses a new ephemeral key for each encryption, so the output cannot be compared with the
  // vector and is opened again instead.
  auto sealed = suite.encrypt_with_label(field(c, "pub"), label, context, field(c, "plaintext"));
  ASSERT_TRUE(sealed) << sealed.error().message();
  auto reopened = suite.decrypt_with_label(priv, label, context, sealed->encapsulated_key, sealed->ciphertext);
  ASSERT_TRUE(reopened) << reopened.error().message();
  expect_field(reopened->view(), c, "plaintext");
  // The label and the context are bound into the HPKE info.
  EXPECT_FALSE(suite.decrypt_with_label(priv, label + "!", context, sealed->encapsulated_key, sealed->ciphertext));
  // One extra zero byte is enough to make a different context, so a context that merely starts
  // with the right bytes must not open the message.
  Bytes other_context = context;
  other_context.push_back(0);
  EXPECT_FALSE(suite.decrypt_with_label(priv, label, other_context, sealed->encapsulated_key, sealed->ciphertext));
}

TEST(CryptoBasicsVectors, EveryOperationOfSupportedSuites) {
  test::CaseCount count;
  for (const auto& file : testing::vector_files("mls", "crypto-basics", ".json")) {
    const json cases = testing::read_json(file);
    for (size_t i = 0; i < cases.size(); ++i) {
      SCOPED_TRACE(test::where(file, i));
      auto suite = SuiteProvider::of(static_cast<CipherSuite>(cases[i].at("cipher_suite").get<uint16_t>()));
      // A suite the provider does not offer is counted as skipped and does not fail the test.
      if (!suite) {
        count.skipped();
        continue;
      }
      check_derivations(*suite, cases[i]);
      check_signature(*suite, cases[i]);
      check_encryption(*suite, cases[i]);
      count.checked();
    }
  }
}

}  // namespace
}  // namespace corvane::mls
