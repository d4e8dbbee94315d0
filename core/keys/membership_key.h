#pragma once

#include <cstdint>
#include <string>

#include "crypto/bytes.h"
#include "crypto/secret_bytes.h"
#include "keys/error.h"

// A person's membership key in one organisation: an HPKE key pair that room keys are sealed to and
// an Ed25519 seed that signs for the membership, one of each per version.
namespace corvane::keys {

struct MembershipSecret {
  uint64_t version = 0;
  crypto::Bytes public_key;         // 32 bytes classic, 1,216 bytes post-quantum
  crypto::SecretBytes private_key;  // 32 bytes
  crypto::SecretBytes sign_seed;    // 32 bytes

  [[nodiscard]] MembershipSecret clone() const { return {version, public_key, private_key.clone(), sign_seed.clone()}; }
  friend bool operator==(const MembershipSecret&, const MembershipSecret&) = default;
};

// What a membership key belongs to.
struct MembershipContext {
  std::string product;
  std::string org;
  std::string user;
};

// A membership key with a new key pair and a new signing seed.
Result<MembershipSecret> new_membership_key(uint64_t version, bool post_quantum);

// The 32-byte Ed25519 public key of the signing seed; "bad key" for a seed that is not 32 bytes.
Result<crypto::Bytes> membership_signing_key(const MembershipSecret& membership);

// The stored form: frame(version as 8 bytes big-endian, private key, public key, signing seed).
crypto::SecretBytes encode_membership(const MembershipSecret& membership);

// Reads the stored form: "malformed membership key" unless it is a frame of at least four parts
// whose first holds at least 8 bytes and whose fourth is exactly 32 bytes. Further parts are
// ignored.
Result<MembershipSecret> decode_membership(crypto::ByteView bytes);

}  // namespace corvane::keys
