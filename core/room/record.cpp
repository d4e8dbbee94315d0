/*
 * Seals and opens room records and makes the labelled signatures inside them. Encryption signs the
 * payload together with its context, appends the signature and seals both, with the context as
 * associated data. Decryption goes the other way, so both sides must rebuild an identical context.
 * Buffers that hold the payload in the clear are SecretBytes.
 */
#include "room/record.h"

#include "crypto/ed25519.h"
#include "crypto/hash.h"
#include "crypto/random.h"
#include "keys/aead_seal.h"
#include "keys/frame.h"
#include "keys/secret_frame.h"
#include "mls/codec/codec.h"

namespace corvane::room {
namespace {

using crypto::Bytes;
using crypto::ByteView;
using crypto::SecretBytes;

constexpr std::string_view kSignLabelPrefix = "MLS 1.0 ";

// Appends opaque<V>: the length as an MLS variable-length integer, then the bytes.
void append_opaque(SecretBytes& out, ByteView bytes) {
  // The top two bits of the first byte give the prefix length: 00 for one byte, 01 for two, 10 for
  // four. A size of 100 is written as 40 64, and 16384 as 80 00 40 00. Callers must keep sizes
  // within mls::kMaxVarint, or the length would spill into those two bits.
  const uint64_t size = bytes.size();
  uint8_t prefix[4];
  size_t prefix_size = 0;
  if (size < 64) {
    prefix[prefix_size++] = static_cast<uint8_t>(size);
  } else if (size < 16384) {
    prefix[prefix_size++] = static_cast<uint8_t>(0x40 | (size >> 8));
    prefix[prefix_size++] = static_cast<uint8_t>(size);
  } else {
    prefix[prefix_size++] = static_cast<uint8_t>(0x80 | (size >> 24));
    prefix[prefix_size++] = static_cast<uint8_t>(size >> 16);
    prefix[prefix_size++] = static_cast<uint8_t>(size >> 8);
    prefix[prefix_size++] = static_cast<uint8_t>(size);
  }
  out.append(ByteView(prefix, prefix_size));
  out.append(bytes);
}

// SignContent; nothing when the label or content is too long for a variable-length vector. The
// content may be a plaintext, so the buffer is secret.
std::optional<SecretBytes> sign_content(std::string_view label, ByteView content) {
  // The bound applies to the label with its 8-byte prefix, since that is the vector encoded.
  const size_t label_size = kSignLabelPrefix.size() + label.size();
  if (label_size > mls::kMaxVarint || content.size() > mls::kMaxVarint) return std::nullopt;
  SecretBytes full_label;
  full_label.append(crypto::as_bytes(kSignLabelPrefix));
  full_label.append(crypto::as_bytes(label));
  SecretBytes out;
  append_opaque(out, full_label.view());
  append_opaque(out, content);
  return out;
}

SecretBytes signed_content_v2(const RecordContext& context, ByteView payload) {
  return keys::secret_frame({context.room, context.epoch, context.sender, context.msg_id, payload});
}

// Unlike the v2 content, this leaves out the sender, which the old form binds only through the
// associated data.
SecretBytes signed_content_v1(const RecordContext& context, ByteView payload) {
  return keys::secret_frame({kRecordLabel, context.room, context.epoch, context.msg_id, payload});
}

}  // namespace

Bytes record_associated_data(const RecordContext& context) {
  return keys::frame({kRecordLabel, context.room, context.epoch, context.sender, context.msg_id});
}

Result<Bytes> sign_with_label(const mls::SigningKey& signer, std::string_view label, ByteView content) {
  const auto to_sign = sign_content(label, content);
  if (!to_sign) return std::unexpected(Error(crypto::Error::malformed()));
  auto signature = signer.sign(to_sign->view());
  if (!signature) return std::unexpected(Error(signature.error()));
  return std::move(*signature);
}

bool verify_with_label(ByteView public_key, std::string_view label, ByteView content, ByteView signature) {
  const auto signed_bytes = sign_content(label, content);
  return signed_bytes && crypto::ed25519_verify(public_key, signed_bytes->view(), signature);
}

Result<Bytes> encrypt_record(ByteView epoch_key, const mls::SigningKey& signer, const RecordContext& context,
                             ByteView payload) {
  auto signature = sign_with_label(signer, kRecordSignatureLabel, signed_content_v2(context, payload).view());
  if (!signature) return std::unexpected(std::move(signature.error()));
  // The signature goes inside the sealed part. A 5-byte payload makes a 69-byte plaintext and,
  // with nonce and tag, a 97-byte record.
  SecretBytes plaintext;
  plaintext.append(payload);
  plaintext.append(*signature);
  auto record = keys::aead_seal(epoch_key, record_associated_data(context), plaintext.view());
  if (!record) return std::unexpected(Error(std::move(record.error())));
  return std::move(*record);
}

Result<SecretBytes> decrypt_record(ByteView epoch_key, ByteView sender_key, const RecordContext& context,
                                   ByteView record, bool allow_v1) {
  auto plaintext = keys::aead_open(epoch_key, record_associated_data(context), record);
  if (!plaintext) return std::unexpected(Error(std::move(plaintext.error())));
  // Without this check the subtraction below would wrap for a short plaintext. Exactly 64 bytes is
  // accepted as an empty payload with its signature.
  if (plaintext->size() < kSignatureSize) return std::unexpected(Error::bad_signature());
  const ByteView payload = plaintext->view().first(plaintext->size() - kSignatureSize);
  const ByteView signature = plaintext->view().last(kSignatureSize);
  // The old form is tried only when the current one fails and the caller allows it. It is a plain
  // Ed25519 signature over the frame, which carries its own label, so it bypasses
  // verify_with_label.
  const bool good =
      verify_with_label(sender_key, kRecordSignatureLabel, signed_content_v2(context, payload).view(), signature) ||
      (allow_v1 && crypto::ed25519_verify(sender_key, signed_content_v1(context, payload).view(), signature));
  if (!good) return std::unexpected(Error::bad_signature());
  // The payload is a view into the local plaintext, so it can't be returned as it is.
  return SecretBytes(payload);
}

Bytes commit_hash(ByteView commit) { return crypto::sha256(commit); }

SecretBytes random_key(size_t length) { return crypto::random_bytes(length); }

}  // namespace corvane::room
