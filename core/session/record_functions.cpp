/*
 * Passes key derivation, sealing, record and key material calls on to the crypto, keys and room
 * code, and converts what comes back to the exported types. Nothing is kept between calls, so they
 * may come in any order. Most failures travel on as a converted error, but decoding key material
 * gives an empty optional and verifying it gives false, both without a reason.
 */
#include <string>

#include "crypto/hash.h"
#include "crypto/hkdf.h"
#include "crypto/random.h"
#include "keys/aead_seal.h"
#include "keys/key_fingerprint.h"
#include "keys/key_pair.h"
#include "room/key_material.h"
#include "room/record.h"
#include "session/key_functions.h"

// The stateless functions over primitives, records and key material.
namespace corvane::session {

CoreResult<crypto::SecretBytes> derive_key(std::string_view label, crypto::ByteView ikm, crypto::ByteView info,
                                           std::uint32_t len) {
  // The label is hashed into the salt, so the same input key gives unrelated output under
  // different labels, while `info` separates the outputs under one label.
  const crypto::Bytes salt =
      crypto::sha256(crypto::ByteView(reinterpret_cast<const std::uint8_t*>(label.data()), label.size()));
  auto pseudo_random_key = crypto::hkdf_extract(salt, ikm);
  if (!pseudo_random_key) return std::unexpected(core_error(pseudo_random_key.error()));
  return core_result(crypto::hkdf_expand(pseudo_random_key->view(), info, len));
}

crypto::SecretBytes random_bytes(std::uint32_t n) { return crypto::random_bytes(n); }

CoreResult<crypto::Bytes> aead_seal(crypto::ByteView key, crypto::ByteView aad, crypto::ByteView plaintext) {
  return core_result(keys::aead_seal(key, aad, plaintext));
}

CoreResult<crypto::SecretBytes> aead_open(crypto::ByteView key, crypto::ByteView aad, crypto::ByteView sealed) {
  return core_result(keys::aead_open(key, aad, sealed));
}

CoreResult<ffi_types::KeyPair> new_key_pair() {
  auto pair = keys::new_key_pair(/*post_quantum=*/true);
  if (!pair) return std::unexpected(core_error(pair.error()));
  return to_export(std::move(*pair));
}

// Only the length is compared: true does not mean that the bytes form a valid key.
bool is_classic_key(crypto::ByteView public_key) { return public_key.size() == keys::kClassicPublicKeySize; }

std::string key_fingerprint(crypto::ByteView public_key) { return keys::key_fingerprint(public_key); }

CoreResult<crypto::SecretBytes> decrypt_record(crypto::ByteView key, crypto::ByteView sender_key, std::string_view room,
                                               std::uint64_t epoch, std::string_view sender, std::string_view msg_id,
                                               crypto::ByteView record, bool allow_v1) {
  // The context is built from what the caller expects, not read from the record.
  const room::RecordContext context{std::string(room), std::string(sender), std::string(msg_id), epoch};
  return core_result(room::decrypt_record(key, sender_key, context, record, allow_v1));
}

std::optional<ffi_types::KeyMaterial> decode_key_material(crypto::ByteView bytes) {
  const auto material = room::decode_key_material(bytes);
  if (!material) return std::nullopt;
  return to_export(*material);
}

bool verify_key_material(crypto::ByteView public_key, std::string_view room, crypto::ByteView commit,
                         crypto::ByteView material) {
  // Material that does not decode gives the same false as material that fails the check. The
  // caller passes the whole commit, which is hashed here.
  const auto decoded = room::decode_key_material(material);
  if (!decoded) return false;
  return room::verify_key_material(public_key, room, room::commit_hash(commit), *decoded);
}

}  // namespace corvane::session
