// X25519 on raw keys: agreement, and the refusals that DHKEM relies on.
#include "crypto/x25519.h"

#include <gtest/gtest.h>

#include <optional>

#include "testing/hex.h"

namespace corvane::crypto::x25519 {
namespace {

using testing::from_hex;
using testing::to_hex;

// Gives nullopt for success, so comparing it with an expected error simply fails. Calling error()
// on a result that holds a value would be undefined.
template <class T>
std::optional<Error> error_of(const Result<T>& result) {
  if (result) return std::nullopt;
  return result.error();
}

TEST(X25519, Rfc7748DiffieHellman) {
  // RFC 7748 section 6.1.
  const Bytes alice_private = from_hex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
  const Bytes bob_private = from_hex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
  const auto alice_public = public_key(alice_private);
  const auto bob_public = public_key(bob_private);
  ASSERT_TRUE(alice_public.has_value() && bob_public.has_value());
  EXPECT_EQ(to_hex(*alice_public), "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
  EXPECT_EQ(to_hex(*bob_public), "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");

  // Each side combines its own private key with the other's computed public key, so both must
  // arrive at the one published secret.
  const auto alice_shared = shared_secret(alice_private, *bob_public);
  const auto bob_shared = shared_secret(bob_private, *alice_public);
  ASSERT_TRUE(alice_shared.has_value() && bob_shared.has_value());
  EXPECT_EQ(to_hex(alice_shared->view()), "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");
  EXPECT_EQ(*alice_shared, *bob_shared);

  // A key imported once gives the same public key and agrees the same secret, more than once.
  const auto alice = PrivateKey::from_bytes(alice_private);
  ASSERT_TRUE(alice.has_value());
  EXPECT_EQ(alice->public_key(), *alice_public);
  // The second round shows that an agreement does not use up or alter the kept key.
  for (int round = 0; round < 2; ++round) {
    const auto kept_shared = alice->shared_secret(*bob_public);
    ASSERT_TRUE(kept_shared.has_value()) << round;
    EXPECT_EQ(*kept_shared, *alice_shared) << round;
  }
}

TEST(X25519, WrongLengthsAreBadKeys) {
  const Bytes key(32, 0x09);
  // The lengths sit at zero and just either side of 32. In each two-key call the other key has the
  // right length, so the wrong one alone can cause the refusal.
  for (const size_t length : {size_t{0}, size_t{31}, size_t{33}}) {
    const Bytes wrong(length, 0x09);
    EXPECT_EQ(error_of(public_key(wrong)), Error::bad_key()) << length;
    EXPECT_EQ(error_of(shared_secret(wrong, key)), Error::bad_key()) << length;
    EXPECT_EQ(error_of(shared_secret(key, wrong)), Error::bad_key()) << length;
    EXPECT_EQ(error_of(PrivateKey::from_bytes(wrong)), Error::bad_key()) << length;
    // The import uses the good key and succeeds, which leaves the peer key's length as the only
    // fault.
    EXPECT_EQ(error_of(PrivateKey::from_bytes(key)->shared_secret(wrong)), Error::bad_key()) << length;
  }
}

// Points of small order give the all-zero secret for every private key (RFC 7748 section 6.1);
// refusing it keeps a peer from forcing a known secret.
TEST(X25519, SmallOrderPeerKeysAreBadKeys) {
  const Bytes private_key(32, 0x42);
  // Coordinates are little-endian: p is 2^255 - 19, whose lowest byte is ed, so p - 1 begins with
  // ec and ends with 7f.
  const char* const kSmallOrderPoints[] = {
      "0000000000000000000000000000000000000000000000000000000000000000",  // 0
      "0100000000000000000000000000000000000000000000000000000000000000",  // 1
      "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",  // p - 1
      "e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800",  // order 8
  };
  // The points are 32 bytes long and pass the length check, so the refusal has to come from the
  // agreement itself. Both the free function and the kept key are tried, since callers can use
  // either.
  for (const char* point : kSmallOrderPoints) {
    const auto shared = shared_secret(private_key, from_hex(point));
    ASSERT_FALSE(shared.has_value()) << point;
    EXPECT_EQ(shared.error(), Error::bad_key()) << point;
    EXPECT_EQ(error_of(PrivateKey::from_bytes(private_key)->shared_secret(from_hex(point))), Error::bad_key()) << point;
  }
}

}  // namespace
}  // namespace corvane::crypto::x25519
