#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "crypto/bytes.h"
#include "crypto/secret_bytes.h"
#include "groupbase/suite.h"
#include "mls/error.h"
#include "mls/schedule/signing_key.h"
#include "room/error.h"

// Records: the messages of a room, sealed outside MLS framing under the key of one room epoch and
// signed by the sending device.
//
//   associated data   frame("corvane-chat record v1", room, epoch, sender, msg_id)
//   signed content    frame(room, epoch, sender, msg_id, payload), SignWithLabel "corvane-chat record v2"
//   old signature     Ed25519 over frame("corvane-chat record v1", room, epoch, msg_id, payload)
//   plaintext         payload || 64-byte signature
//   record            12-byte nonce || AES-GCM(plaintext) || 16-byte tag   (aead_seal)
//
// Peers and the service compute the same bytes: labels, part orders and layout are a wire format.
namespace corvane::room {

inline constexpr std::string_view kEpochKeyLabel = "corvane-chat content v1";
inline constexpr std::string_view kRecordLabel = "corvane-chat record v1";
inline constexpr std::string_view kRecordSignatureLabel = "corvane-chat record v2";
inline constexpr size_t kSignatureSize = 64;

// Where a record belongs. Never sent: both sides rebuild it.
struct RecordContext {
  std::string room;
  std::string sender;  // the sending device's id
  std::string msg_id;
  uint64_t epoch = 0;  // the room epoch number
};

// The epoch key of the exporter's epoch: MLS-Exporter("corvane-chat content v1", room id, the
// suite's key size: 16 or 32 bytes). `exporter` is a group (its current epoch) or a staged commit (its next epoch):
// anything with export_secret(label, context, length). An exporter failure is an MLS error.
template <class Exporter>
Result<crypto::SecretBytes> export_epoch_key(const Exporter& exporter, std::string_view room, groupbase::Suite suite) {
  mls::Result<crypto::SecretBytes> key =
      exporter.export_secret(kEpochKeyLabel, crypto::as_bytes(room), suite.key_size());
  if (!key) return std::unexpected(Error(key.error()));
  return std::move(*key);
}

crypto::Bytes record_associated_data(const RecordContext& context);

// SignWithLabel of RFC 9420 section 5.1.2 by an Ed25519 signing key (a 32-byte seed, or a key
// imported from it once for many signatures): the signature over
//   struct { opaque label<V> = "MLS 1.0 " + label; opaque content<V>; } SignContent.
// "bad key" for a seed of another length, "malformed input" for a label or content of 2^30 bytes
// or more (their length has no variable-length encoding).
Result<crypto::Bytes> sign_with_label(const mls::SigningKey& signer, std::string_view label, crypto::ByteView content);
// False, never an error, for a key that is not 32 bytes, a signature that is not 64, or content
// too long to encode.
bool verify_with_label(crypto::ByteView public_key, std::string_view label, crypto::ByteView content,
                       crypto::ByteView signature);

// The record: a fresh nonce every time. Fails with the sealing error for a key that is neither 16
// nor 32 bytes, and "bad key" for a seed that is not 32 bytes.
Result<crypto::Bytes> encrypt_record(crypto::ByteView epoch_key, const mls::SigningKey& signer,
                                     const RecordContext& context, crypto::ByteView payload);

// The payload of a record signed by `sender_key`, in the current form, or also in the old form
// when `allow_v1` is set. A record that does not open fails with the sealing error ("ciphertext too
// short", "decryption failed", "bad key"); a plaintext without a good signature with
// "bad record signature".
Result<crypto::SecretBytes> decrypt_record(crypto::ByteView epoch_key, crypto::ByteView sender_key,
                                           const RecordContext& context, crypto::ByteView record, bool allow_v1);

// SHA-256 of a commit's MLSMessage bytes, exactly as posted: binds key material to its commit.
crypto::Bytes commit_hash(crypto::ByteView commit);

// `length` bytes from the operating system's random source: a new room key.
crypto::SecretBytes random_key(size_t length);

}  // namespace corvane::room
