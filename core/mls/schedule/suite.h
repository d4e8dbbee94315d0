#pragma once

#include <cstddef>
#include <string_view>

#include "crypto/bytes.h"
#include "crypto/hpke.h"
#include "crypto/hpke_suite.h"
#include "crypto/secret_bytes.h"
#include "mls/error.h"
#include "mls/schedule/signing_key.h"
#include "mls/schedule/suite_kdf.h"
#include "mls/types.h"

// The algorithms of the cipher suites we support, behind the operations RFC 9420 builds from them:
//   0x0001 MLS_128_DHKEMX25519_AES128GCM_SHA256_Ed25519
//          HPKE DHKEM(X25519, HKDF-SHA256), HKDF-SHA256, AES-128-GCM; SHA-256; Ed25519
//   0x004E MLS_128_MLKEM768X25519_AES256GCM_SHA384_Ed25519
//          HPKE X-Wing (0x647A), HKDF-SHA384, AES-256-GCM; SHA-384; Ed25519
// Other codes decode as CipherSuite values but have no provider.
namespace corvane::mls {

class SuiteProvider {
 public:
  // The provider of a supported suite; any other code fails with
  // "cipher suite 0x0002 is not supported".
  static Result<SuiteProvider> of(CipherSuite suite);
  [[nodiscard]] static bool is_supported(CipherSuite suite) noexcept;

  [[nodiscard]] CipherSuite suite() const noexcept { return suite_; }
  [[nodiscard]] std::string_view name() const noexcept { return name_; }
  [[nodiscard]] const SuiteKdf& kdf() const noexcept { return kdf_; }
  [[nodiscard]] const crypto::hpke::Suite& hpke() const noexcept { return hpke_; }
  // Npk and Nenc of the suite's KEM: 32 and 32 for X25519, 1,216 and 1,120 for X-Wing.
  [[nodiscard]] size_t hpke_public_key_size() const noexcept;
  [[nodiscard]] size_t hpke_encapsulation_size() const noexcept;

  // MakeKeyPackageRef(value) = RefHash("MLS 1.0 KeyPackage Reference", value), over an encoded
  // KeyPackage.
  Result<Bytes> make_key_package_ref(ByteView key_package) const;
  // MakeProposalRef(value) = RefHash("MLS 1.0 Proposal Reference", value), over an encoded
  // AuthenticatedContent.
  Result<Bytes> make_proposal_ref(ByteView authenticated_content) const;

  // SignWithLabel(SignatureKey, Label, Content) = Signature.Sign(SignatureKey, SignContent) with
  //   struct {
  //     opaque label<V>;    // "MLS 1.0 " + Label
  //     opaque content<V>;
  //   } SignContent;
  // A key made from a seed of the wrong length fails.
  Result<Bytes> sign_with_label(const SigningKey& private_key, std::string_view label, ByteView content) const;
  // Whether `signature` is valid; false for a key or signature of the wrong length.
  [[nodiscard]] bool verify_with_label(ByteView public_key, std::string_view label, ByteView content,
                                       ByteView signature) const;
  // The signature public key of a private key; fails for a key made from a seed of the wrong length.
  Result<Bytes> signature_public_key(const SigningKey& private_key) const;

  // EncryptWithLabel(PublicKey, Label, Context, Plaintext) = SealBase(PublicKey, EncryptContext, "",
  // Plaintext) with the suite's HPKE, where
  //   struct {
  //     opaque label<V>;    // "MLS 1.0 " + Label
  //     opaque context<V>;
  //   } EncryptContext;
  // Fails for a public key of the wrong length or one that fails the KEM's checks. The result's
  // encapsulated_key is HPKECiphertext.kem_output.
  Result<crypto::HpkeSealed> encrypt_with_label(ByteView public_key, std::string_view label, ByteView context,
                                                ByteView plaintext) const;
  // DecryptWithLabel(PrivateKey, Label, Context, KEMOutput, Ciphertext): "HPKE decryption failed"
  // for anything that does not open.
  Result<SecretBytes> decrypt_with_label(ByteView private_key, std::string_view label, ByteView context,
                                         ByteView kem_output, ByteView ciphertext) const;

  // The KEM's DeriveKeyPair(ikm). For X-Wing: the key pair of the seed SHAKE256(ikm, 32).
  Result<crypto::HpkeKeyPair> derive_key_pair(ByteView input_key_material) const;
  // A fresh HPKE key pair, derived from Nh random bytes.
  Result<crypto::HpkeKeyPair> generate_key_pair() const;

  // The suite's AEAD over message keys and nonces; a key that is not Nk bytes or a nonce that is
  // not Nn bytes fails. open fails with "message decryption failed" for anything that does not open.
  Result<Bytes> aead_seal(ByteView key, ByteView nonce, ByteView associated_data, ByteView plaintext) const;
  Result<SecretBytes> aead_open(ByteView key, ByteView nonce, ByteView associated_data, ByteView ciphertext) const;

 private:
  SuiteProvider(CipherSuite suite, std::string_view name, SuiteKdf kdf, crypto::hpke::Suite hpke) noexcept
      : suite_(suite), name_(name), kdf_(kdf), hpke_(hpke) {}

  CipherSuite suite_;
  std::string_view name_;
  SuiteKdf kdf_;
  crypto::hpke::Suite hpke_;
};

}  // namespace corvane::mls
