/*
 * Maps a cipher suite code to a table row and runs labelled signing, HPKE and message encryption
 * with that row's parameters. `SuiteProvider::of` copies the row into a provider, and later calls
 * work from that copy. Signing and HPKE encryption both go through labelled_pair, so a signature
 * or ciphertext is bound to its label, and both sides must pass the same label and content or
 * context. Errors from the crypto layer are returned through crypto_failure with the operation's
 * name, except that verify_with_label just answers false.
 */
#include "mls/schedule/suite.h"

#include <array>
#include <string>
#include <utility>

#include "crypto/aead.h"
#include "crypto/ed25519.h"
#include "crypto/hpke_kem.h"
#include "crypto/hpke_setup.h"
#include "crypto/random.h"
#include "mls/codec/codec.h"
#include "mls/crypto_failure.h"

namespace corvane::mls {
namespace {

using crypto::Hash;
namespace hpke = crypto::hpke;

struct SuiteEntry {
  CipherSuite suite;
  std::string_view name;
  SuiteKdf kdf;
  hpke::Suite hpke;
};

constexpr size_t kAeadNonceSize = crypto::kAeadNonceSize;

// A code is supported exactly when it has a row here. The numbers given to SuiteKdf are the AEAD's
// key and nonce sizes, 16 bytes for AES-128-GCM and 32 for AES-256-GCM, and aead_seal and
// aead_open hold their callers to them.
constexpr std::array kSuites{
    SuiteEntry{CipherSuite::X25519Aes128GcmSha256Ed25519, "MLS_128_DHKEMX25519_AES128GCM_SHA256_Ed25519",
               SuiteKdf(Hash::Sha256, 16, kAeadNonceSize), hpke::kClassicSuite},
    SuiteEntry{CipherSuite::Mlkem768X25519Aes256GcmSha384Ed25519, "MLS_128_MLKEM768X25519_AES256GCM_SHA384_Ed25519",
               SuiteKdf(Hash::Sha384, 32, kAeadNonceSize), hpke::kPostQuantumSha384Suite},
};

// The pointer refers to the static table, so it stays valid for the life of the program; null
// means the code has no row.
const SuiteEntry* find_suite(CipherSuite suite) noexcept {
  for (const SuiteEntry& entry : kSuites)
    if (entry.suite == suite) return &entry;
  return nullptr;
}

// Takes four bits at a time from the top and keeps leading zeros: for 0x004E the shifts 12, 8, 4
// and 0 pick 0, 0, 4 and E, which gives "0x004E".
std::string hex_code(uint16_t code) {
  constexpr std::string_view kDigits = "0123456789ABCDEF";
  std::string text = "0x";
  for (int shift = 12; shift >= 0; shift -= 4) text += kDigits[(code >> shift) & 0xf];
  return text;
}

// The encoding of SignContent or EncryptContext: both are a labelled vector and a vector.
Result<Bytes> labelled_pair(std::string_view label, ByteView value) {
  Writer out;
  write_label(out, label);
  out.opaque(value);
  // One check after both writes is enough, because the Writer remembers in ok() that a length did
  // not fit.
  if (!out.ok()) return fail(ErrorKind::Internal, "content is too long to label");
  return out.take();
}

}  // namespace

Result<SuiteProvider> SuiteProvider::of(CipherSuite suite) {
  const SuiteEntry* entry = find_suite(suite);
  if (entry == nullptr) {
    return fail("cipher suite " + hex_code(static_cast<uint16_t>(suite)) + " is not supported");
  }
  return SuiteProvider(entry->suite, entry->name, entry->kdf, entry->hpke);
}

bool SuiteProvider::is_supported(CipherSuite suite) noexcept { return find_suite(suite) != nullptr; }

size_t SuiteProvider::hpke_public_key_size() const noexcept { return hpke::kem_sizes(hpke_.kem).public_key; }

size_t SuiteProvider::hpke_encapsulation_size() const noexcept { return hpke::kem_sizes(hpke_.kem).encapsulated_key; }

Result<Bytes> SuiteProvider::make_key_package_ref(ByteView key_package) const {
  // ref_hash takes the label as it is, so "MLS 1.0 " is spelled out here, unlike the labels passed
  // to labelled_pair, which get it from write_label.
  return kdf_.ref_hash("MLS 1.0 KeyPackage Reference", key_package);
}

Result<Bytes> SuiteProvider::make_proposal_ref(ByteView authenticated_content) const {
  return kdf_.ref_hash("MLS 1.0 Proposal Reference", authenticated_content);
}

Result<Bytes> SuiteProvider::sign_with_label(const SigningKey& private_key, std::string_view label,
                                             ByteView content) const {
  auto sign_content = labelled_pair(label, content);
  if (!sign_content) return std::unexpected(sign_content.error());
  auto signature = private_key.sign(*sign_content);
  // The signed content may hold a plaintext (an application message's).
  crypto::wipe(*sign_content);
  // Tested only after the wipe, so that a failed signing clears the buffer as well.
  if (!signature) return crypto_failure("signing failed", signature.error());
  return std::move(*signature);
}

bool SuiteProvider::verify_with_label(ByteView public_key, std::string_view label, ByteView content,
                                      ByteView signature) const {
  auto sign_content = labelled_pair(label, content);
  // Content too long to encode cannot have been signed by sign_with_label, so it counts as an
  // invalid signature, not as an error.
  if (!sign_content) return false;
  const bool valid = crypto::ed25519_verify(public_key, *sign_content, signature);
  crypto::wipe(*sign_content);  // as in sign_with_label
  return valid;
}

Result<Bytes> SuiteProvider::signature_public_key(const SigningKey& private_key) const {
  auto public_key = private_key.public_key();
  if (!public_key) return crypto_failure("signature key is invalid", public_key.error());
  return std::move(*public_key);
}

Result<crypto::HpkeSealed> SuiteProvider::encrypt_with_label(ByteView public_key, std::string_view label,
                                                             ByteView context, ByteView plaintext) const {
  auto encrypt_context = labelled_pair(label, context);
  if (!encrypt_context) return std::unexpected(encrypt_context.error());
  // Each call sets up a new context and seals once with it. The encapsulated key has to travel
  // with the ciphertext, since the recipient rebuilds the same context from it.
  auto setup = hpke::setup_base_sender(hpke_, public_key, *encrypt_context);
  if (!setup) return crypto_failure("HPKE encryption failed", setup.error());
  // The associated data is empty because label and context are already bound in: they went into
  // the HPKE key schedule as its info. decrypt_with_label must pass the same empty value to open.
  auto ciphertext = setup->context.seal({}, plaintext);
  if (!ciphertext) return crypto_failure("HPKE encryption failed", ciphertext.error());
  return crypto::HpkeSealed{std::move(setup->encapsulated_key), std::move(*ciphertext)};
}

Result<SecretBytes> SuiteProvider::decrypt_with_label(ByteView private_key, std::string_view label, ByteView context,
                                                      ByteView kem_output, ByteView ciphertext) const {
  auto encrypt_context = labelled_pair(label, context);
  if (!encrypt_context) return std::unexpected(encrypt_context.error());
  // A label or context that differs from the sender's is not noticed here. It leads to a different
  // key, and the open below then fails.
  auto recipient = hpke::setup_base_recipient(hpke_, kem_output, private_key, *encrypt_context);
  if (!recipient) return crypto_failure("HPKE decryption failed", recipient.error());
  auto plaintext = recipient->open({}, ciphertext);
  if (!plaintext) return crypto_failure("HPKE decryption failed", plaintext.error());
  return std::move(*plaintext);
}

// Deterministic: the same input gives the same pair, so the input must be kept as secret as the
// private key.
Result<crypto::HpkeKeyPair> SuiteProvider::derive_key_pair(ByteView input_key_material) const {
  auto pair = hpke::derive_key_pair(hpke_.kem, input_key_material);
  if (!pair) return crypto_failure("HPKE key derivation failed", pair.error());
  return std::move(*pair);
}

Result<crypto::HpkeKeyPair> SuiteProvider::generate_key_pair() const {
  // 32 random bytes for the SHA-256 suite, 48 for the SHA-384 one. They are held as SecretBytes
  // because the private key can be derived from them again.
  const SecretBytes input_key_material = crypto::random_bytes(kdf_.hash_size());
  return derive_key_pair(input_key_material.view());
}

// The caller supplies the nonce and must never use one twice with the same key, as AES-GCM then
// loses both secrecy and authenticity.
Result<Bytes> SuiteProvider::aead_seal(ByteView key, ByteView nonce, ByteView associated_data,
                                       ByteView plaintext) const {
  // aead_encrypt is not told the suite, so this is where a 32-byte key under the AES-128 suite is
  // turned away.
  if (key.size() != kdf_.key_size() || nonce.size() != kdf_.nonce_size())
    return fail("message encryption failed: key or nonce of the wrong length");
  auto ciphertext = crypto::aead_encrypt(key, nonce, associated_data, plaintext);
  if (!ciphertext) return crypto_failure("message encryption failed", ciphertext.error());
  return std::move(*ciphertext);
}

Result<SecretBytes> SuiteProvider::aead_open(ByteView key, ByteView nonce, ByteView associated_data,
                                             ByteView ciphertext) const {
  // The same test as in aead_seal. A wrong length gets its own message, apart from that of a
  // ciphertext that does not open.
  if (key.size() != kdf_.key_size() || nonce.size() != kdf_.nonce_size())
    return fail("message decryption failed: key or nonce of the wrong length");
  auto plaintext = crypto::aead_decrypt(key, nonce, associated_data, ciphertext);
  if (!plaintext) return crypto_failure("message decryption failed", plaintext.error());
  return std::move(*plaintext);
}

}  // namespace corvane::mls
