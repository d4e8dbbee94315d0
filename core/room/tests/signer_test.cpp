// The device's signer and the credential it presents to the MLS layer.
#include <gtest/gtest.h>

#include "crypto/ed25519.h"
#include "room/credential.h"
#include "room/signer.h"

namespace corvane::room {
namespace {

using crypto::Bytes;

// Checks that signing key, public key and credential all derive from the device's 32-byte seed.
// The signer is built from the seed and its signature verified with its public key, then the
// credential is compared with the same derivation.
TEST(Ed25519Signer, SignsWithItsSeed) {
  const crypto::SecretBytes seed = crypto::ed25519_new_seed();
  const auto signer = Ed25519Signer::from_seed(seed.view());
  ASSERT_TRUE(signer.has_value());
  EXPECT_EQ(signer->public_key(), *crypto::ed25519_public_key(seed.view()));
  const Bytes message = {'m', 'l', 's'};
  const Bytes signature = signer->sign(message);
  EXPECT_EQ(signature.size(), 64u);
  EXPECT_TRUE(crypto::ed25519_verify(signer->public_key(), message, signature));
}

TEST(Ed25519Signer, RefusesASeedOfAnotherLength) {
  // The neighbours of 32 catch an off-by-one check; 64 is the length of a seed joined to its
  // public key, a common private key form.
  for (const size_t size : {0u, 31u, 33u, 64u}) {
    const auto signer = Ed25519Signer::from_seed(Bytes(size, 1));
    ASSERT_FALSE(signer.has_value()) << size;
    EXPECT_EQ(signer.error(), crypto::Error::bad_key()) << size;
  }
}

TEST(CredentialWithKey, IdentityIsTheCertificateAndKeyIsTheSeeds) {
  const Device device{"user-1", "device-1", crypto::SecretBytes(Bytes(32, 0x0d)), Bytes{'{', '}'}};
  const auto credential = credential_with_key(device);
  ASSERT_TRUE(credential.has_value());
  // The certificate's bytes become the identity unchanged; here they are just "{}".
  EXPECT_EQ(credential->credential, mls::Credential::basic(device.certificate));
  EXPECT_EQ(credential->credential.type(), mls::CredentialType::Basic);
  EXPECT_EQ(credential->signature_key, *crypto::ed25519_public_key(device.seed.view()));

  Device broken = device.clone();
  // One byte short, so the seed check fails and its error reaches the caller.
  broken.seed = crypto::SecretBytes(Bytes(31));
  const auto refused = credential_with_key(broken);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(), "bad key");
}

}  // namespace
}  // namespace corvane::room
