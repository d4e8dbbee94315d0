/*
 * Turns a KEM shared secret into keys, then seals or opens a numbered run of messages with them.
 * The key schedule extracts one secret and expands it into the AEAD key, base nonce and exporter
 * secret, each bound to the suite and the info. Sealing and opening take their nonce from the
 * shared counter and advance it only on success, so messages must be opened in the order they were
 * sealed.
 */
#include "crypto/hpke_context.h"

#include <utility>

#include "crypto/aead.h"

namespace corvane::crypto::hpke {
namespace {

constexpr uint8_t kModeBase = 0x00;

}  // namespace

Result<Bytes> key_schedule_context(const Suite& suite, ByteView info) {
  const Bytes id = suite_id(suite);
  // The empty input stands for the absent pre-shared key's identifier; its hash still takes its
  // place, so with HKDF-SHA256 the context is 1 + 32 + 32 = 65 bytes.
  auto psk_id_hash = labeled_extract(suite.kdf, id, {}, "psk_id_hash", {});
  if (!psk_id_hash) return std::unexpected(psk_id_hash.error());
  auto info_hash = labeled_extract(suite.kdf, id, {}, "info_hash", info);
  if (!info_hash) return std::unexpected(info_hash.error());
  // Both hashes are of public values, so the context is public too.
  Bytes context{kModeBase};
  context.insert(context.end(), psk_id_hash->begin(), psk_id_hash->end());
  context.insert(context.end(), info_hash->begin(), info_hash->end());
  return context;
}

Result<SecretBytes> key_schedule_secret(const Suite& suite, ByteView shared_secret) {
  return labeled_extract(suite.kdf, suite_id(suite), shared_secret, "secret", {});
}

Result<KeySchedule> key_schedule(const Suite& suite, ByteView shared_secret, ByteView info) {
  const Bytes id = suite_id(suite);
  auto context = key_schedule_context(suite, info);
  if (!context) return std::unexpected(context.error());
  auto secret = key_schedule_secret(suite, shared_secret);
  if (!secret) return std::unexpected(secret.error());

  auto key = labeled_expand(suite.kdf, id, secret->view(), "key", *context, aead_key_size(suite.aead));
  if (!key) return std::unexpected(key.error());
  auto base_nonce = labeled_expand(suite.kdf, id, secret->view(), "base_nonce", *context, kAeadNonceSize);
  if (!base_nonce) return std::unexpected(base_nonce.error());
  auto exporter_secret = labeled_expand(suite.kdf, id, secret->view(), "exp", *context, kdf_size(suite.kdf));
  if (!exporter_secret) return std::unexpected(exporter_secret.error());
  return KeySchedule{std::move(*key), std::move(*base_nonce), std::move(*exporter_secret)};
}

Result<SecretBytes> Context::export_secret(ByteView exporter_context, size_t length) const {
  return labeled_expand(suite_.kdf, suite_id(suite_), keys_.exporter_secret.view(), "sec", exporter_context, length);
}

Result<SecretBytes> Context::current_nonce() const {
  // After message 2^64 - 2 the counter rests at 2^64 - 1 and is refused here; one more increment
  // would wrap to 0 and repeat nonces.
  if (sequence_number_ > kLastSequenceNumber) return std::unexpected(Error::provider("message limit reached"));
  // Works on a copy, since later messages need the base nonce unchanged. Number 258 (0x0102) XORs
  // 0x02 into the last byte and 0x01 into the one before.
  SecretBytes nonce = keys_.base_nonce.clone();
  // The sequence number, big-endian, XORed into the nonce's last eight bytes.
  for (size_t i = 0; i < sizeof(uint64_t); ++i)
    nonce[nonce.size() - 1 - i] ^= static_cast<uint8_t>(sequence_number_ >> (8 * i));
  return nonce;
}

Result<Bytes> SenderContext::seal(ByteView associated_data, ByteView plaintext) {
  auto nonce = current_nonce();
  if (!nonce) return std::unexpected(nonce.error());
  auto ciphertext = aead_encrypt(key(), nonce->view(), associated_data, plaintext);
  if (!ciphertext) return std::unexpected(ciphertext.error());
  advance();
  return ciphertext;
}

Result<SecretBytes> RecipientContext::open(ByteView associated_data, ByteView ciphertext) {
  auto nonce = current_nonce();
  if (!nonce) return std::unexpected(nonce.error());
  auto plaintext = aead_decrypt(key(), nonce->view(), associated_data, ciphertext);
  // Every AEAD failure becomes the same error, and the counter stays put, so the right ciphertext
  // can still be opened afterwards.
  if (!plaintext) return std::unexpected(Error::decrypt());
  advance();
  return plaintext;
}

}  // namespace corvane::crypto::hpke
