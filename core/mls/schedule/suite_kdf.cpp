/*
 * Wraps the suite's hash, HMAC and HKDF and builds the labelled derivations on them. derive_secret
 * and derive_tree_secret both call expand_with_label, which encodes length, label and context into
 * the info that expand feeds to HKDF. Changing that encoding, or write_label, changes every secret
 * derived through it, and the labelled signatures too.
 */
#include "mls/schedule/suite_kdf.h"

#include <limits>
#include <string>
#include <utility>

#include "crypto/hkdf.h"
#include "mls/crypto_failure.h"

namespace corvane::mls {

void write_label(Writer& out, std::string_view label) {
  // Prefix and label are joined first so that one length covers both: the label "key" is written
  // as a vector of 8 + 3 = 11 bytes.
  std::string full(kLabelPrefix);
  full += label;
  out.opaque(crypto::as_bytes(full));
}

Bytes SuiteKdf::hash(ByteView data) const { return crypto::digest(hash_, data); }

Result<Bytes> SuiteKdf::mac(ByteView key, ByteView data) const {
  auto tag = crypto::hmac(hash_, key, data);
  if (!tag) return crypto_failure("MAC failed", tag.error());
  return tag->expose();
}

bool SuiteKdf::verify_mac(ByteView key, ByteView data, ByteView tag) const {
  auto expected = crypto::hmac(hash_, key, data);
  // Constant time, so that a forger cannot learn the tag byte by byte.
  return expected && crypto::constant_time_equal(expected->view(), tag);
}

Result<SecretBytes> SuiteKdf::extract(ByteView salt, ByteView input_key_material) const {
  auto secret = crypto::hkdf_extract(hash_, salt, input_key_material);
  if (!secret) return crypto_failure("key derivation failed", secret.error());
  return std::move(*secret);
}

Result<SecretBytes> SuiteKdf::expand(ByteView secret, ByteView info, size_t length) const {
  auto output = crypto::hkdf_expand(hash_, secret, info, length);
  if (!output) return crypto_failure("key derivation failed", output.error());
  return std::move(*output);
}

Result<SecretBytes> SuiteKdf::expand_with_label(ByteView secret, std::string_view label, ByteView context,
                                                size_t length) const {
  // Must come before the cast to uint16_t, which would turn 65,536 into 0 and encode a false
  // length. HKDF's lower limit, 255 × 32 = 8,160 bytes for SHA-256, is left to expand.
  if (length > std::numeric_limits<uint16_t>::max()) {
    return fail(ErrorKind::Misuse, "key derivation failed: output length " + std::to_string(length) + " is too long");
  }
  Writer kdf_label;
  kdf_label.u16(static_cast<uint16_t>(length));
  write_label(kdf_label, label);
  kdf_label.opaque(context);
  if (!kdf_label.ok()) return fail(ErrorKind::Internal, "key derivation failed: label or context is too long");
  return expand(secret, kdf_label.bytes(), length);
}

Result<SecretBytes> SuiteKdf::derive_secret(ByteView secret, std::string_view label) const {
  // The empty context is still encoded, as a vector of length zero.
  return expand_with_label(secret, label, {}, hash_size());
}

Result<SecretBytes> SuiteKdf::derive_tree_secret(ByteView secret, std::string_view label, uint32_t generation,
                                                 size_t length) const {
  Writer context;
  // The generation takes a fixed four bytes, so each one gives a different context and hence its
  // own secret.
  context.u32(generation);
  return expand_with_label(secret, label, context.bytes(), length);
}

Result<Bytes> SuiteKdf::ref_hash(std::string_view label, ByteView value) const {
  Writer input;
  input.opaque(crypto::as_bytes(label));
  input.opaque(value);
  if (!input.ok()) return fail(ErrorKind::Internal, "reference hash failed: value is too long");
  return hash(input.bytes());
}

}  // namespace corvane::mls
