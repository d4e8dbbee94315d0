#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "crypto/bytes.h"
#include "crypto/hash.h"
#include "crypto/secret_bytes.h"
#include "mls/codec/codec.h"
#include "mls/error.h"

// The hash-based half of a cipher suite: its hash, MAC and KDF, and the labelled derivations that
// the key schedule and the secret tree are built from. It depends only on the suite's hash and its
// AEAD's key and nonce sizes, so it can stand on its own where a suite's KEM is not needed.
namespace corvane::mls {

using crypto::SecretBytes;

class SuiteKdf {
 public:
  // `key_size` and `nonce_size` are the AEAD's Nk and Nn.
  constexpr SuiteKdf(crypto::Hash hash, size_t key_size, size_t nonce_size) noexcept
      : hash_(hash), key_size_(key_size), nonce_size_(nonce_size) {}

  // Nh: the size of the hash, of Extract's output and of every secret the schedule derives.
  [[nodiscard]] size_t hash_size() const noexcept { return crypto::hash_size(hash_); }
  [[nodiscard]] size_t key_size() const noexcept { return key_size_; }      // Nk
  [[nodiscard]] size_t nonce_size() const noexcept { return nonce_size_; }  // Nn

  // The "0" of the key schedule: Nh zero bytes.
  [[nodiscard]] SecretBytes zero_secret() const { return SecretBytes(hash_size()); }

  [[nodiscard]] Bytes hash(ByteView data) const;
  // MAC(key, data): HMAC over the suite's hash. Tags are public, hence plain bytes.
  Result<Bytes> mac(ByteView key, ByteView data) const;
  // Whether `tag` is MAC(key, data), compared in constant time; false when the MAC fails.
  [[nodiscard]] bool verify_mac(ByteView key, ByteView data, ByteView tag) const;

  Result<SecretBytes> extract(ByteView salt, ByteView input_key_material) const;
  Result<SecretBytes> expand(ByteView secret, ByteView info, size_t length) const;

  // ExpandWithLabel(Secret, Label, Context, Length) = KDF.Expand(Secret, KDFLabel, Length) with
  //   struct {
  //     uint16 length;
  //     opaque label<V>;    // "MLS 1.0 " + Label
  //     opaque context<V>;
  //   } KDFLabel;
  // A length above 65,535 or above HKDF's 255 × Nh fails.
  Result<SecretBytes> expand_with_label(ByteView secret, std::string_view label, ByteView context, size_t length) const;
  // DeriveSecret(Secret, Label) = ExpandWithLabel(Secret, Label, "", Nh).
  Result<SecretBytes> derive_secret(ByteView secret, std::string_view label) const;
  // DeriveTreeSecret(Secret, Label, Generation, Length): the context is the uint32 generation.
  Result<SecretBytes> derive_tree_secret(ByteView secret, std::string_view label, uint32_t generation,
                                         size_t length) const;

  // RefHash(label, value) = Hash(RefHashInput), the label taken as it is (no "MLS 1.0 " prefix):
  //   struct {
  //     opaque label<V>;
  //     opaque value<V>;
  //   } RefHashInput;
  Result<Bytes> ref_hash(std::string_view label, ByteView value) const;

  friend constexpr bool operator==(const SuiteKdf&, const SuiteKdf&) = default;

 private:
  crypto::Hash hash_;
  size_t key_size_;
  size_t nonce_size_;
};

// The labels of the protocol's labelled structures all start with this.
inline constexpr std::string_view kLabelPrefix = "MLS 1.0 ";

// opaque label<V> = "MLS 1.0 " + Label, written into `out`.
void write_label(Writer& out, std::string_view label);

}  // namespace corvane::mls
