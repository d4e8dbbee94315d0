// Published test cases for HKDF (RFC 5869 appendix A) and Ed25519 (RFC 8032 section 7.1).
#include <gtest/gtest.h>

#include "crypto/ed25519.h"
#include "crypto/hkdf.h"
#include "testing/hex.h"

namespace corvane::crypto {
namespace {

using testing::from_hex;
using testing::to_hex;

// All fields but the source are hex. ikm, salt and info are the inputs; prk and okm are the
// expected results of extract and expand, and the length of okm also sets how much output is
// requested.
struct HkdfCase {
  const char* source;
  const char* ikm;
  const char* salt;
  const char* info;
  const char* prk;
  const char* okm;
};

// RFC 5869, appendix A, test cases 1 to 3 (the SHA-256 ones).
const HkdfCase kHkdfCases[] = {
    {"RFC 5869 A.1", "0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b", "000102030405060708090a0b0c",
     "f0f1f2f3f4f5f6f7f8f9", "077709362c2e32df0ddc3f0dc47bba6390b6c73bb50f9c3122ec844ad7c2b3e5",
     "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
    {"RFC 5869 A.2",
     "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f202122232425262728292a2b2c2d2e2f"
     "303132333435363738393a3b3c3d3e3f404142434445464748494a4b4c4d4e4f",
     "606162636465666768696a6b6c6d6e6f707172737475767778797a7b7c7d7e7f808182838485868788898a8b8c8d8e8f"
     "909192939495969798999a9b9c9d9e9fa0a1a2a3a4a5a6a7a8a9aaabacadaeaf",
     "b0b1b2b3b4b5b6b7b8b9babbbcbdbebfc0c1c2c3c4c5c6c7c8c9cacbcccdcecfd0d1d2d3d4d5d6d7d8d9dadbdcdddedf"
     "e0e1e2e3e4e5e6e7e8e9eaebecedeeeff0f1f2f3f4f5f6f7f8f9fafbfcfdfeff",
     "06a6b88c5853361a06104c9ceb35b45cef760014904671014a193f40c15fc244",
     "b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c59045a99cac7827271cb41c65e590e09"
     "da3275600c2f09b8367793a9aca3db71cc30c58179ec3e87c14c01d5c1f3434f1d87"},
    {"RFC 5869 A.3", "0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b", "", "",
     "19ef24a32c717b167f33a91d6f648bdf96596776afdb6377ac434c1c293ccb04",
     "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"},
};

// Checks the two HKDF stages separately, so a failure labelled PRK points at extract, while one
// labelled OKM alone points at expand.
TEST(HkdfVectors, Rfc5869) {
  for (const auto& c : kHkdfCases) {
    // The salt goes first here although the table lists ikm before it. Both arguments have the
    // same type, so swapping them would compile and show up only as wrong PRKs.
    const auto prk = hkdf_extract(from_hex(c.salt), from_hex(c.ikm));
    ASSERT_TRUE(prk.has_value()) << c.source;
    EXPECT_EQ(to_hex(prk->view()), c.prk) << c.source << ": PRK";
    // Two hex digits make one byte: the 84 digits of case A.1 ask for 42 bytes, which takes two
    // SHA-256 blocks, and the 164 digits of A.2 ask for 82 bytes, which takes three.
    const size_t length = std::string_view(c.okm).size() / 2;
    // Expands the PRK just computed, not the published one, so a wrong PRK normally brings a wrong
    // OKM with it.
    const auto okm = hkdf_expand(prk->view(), from_hex(c.info), length);
    ASSERT_TRUE(okm.has_value()) << c.source;
    EXPECT_EQ(to_hex(okm->view()), c.okm) << c.source << ": OKM";
  }
}

// The fields after the source are hex as well. The seed is the 32-byte private key of RFC 8032,
// and the public key is derived from it.
struct Ed25519Case {
  const char* source;
  const char* seed;
  const char* public_key;
  const char* message;
  const char* signature;
};

// RFC 8032, section 7.1, tests 1 to 3.
const Ed25519Case kEd25519Cases[] = {
    {"RFC 8032 7.1 TEST 1", "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
     "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46b"
     "d25bf5f0595bbe24655141438e7a100b"},
    {"RFC 8032 7.1 TEST 2", "4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
     "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c"
     "387b2eaeb4302aeeb00d291612bb0c00"},
    {"RFC 8032 7.1 TEST 3", "c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
     "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc659"
     "4a7c15e9716ed28dc027beceea1ec40a"},
};

// Ed25519 derives its per-signature nonce from the key and the message, so signing is
// deterministic and signatures can be compared with the published bytes.
TEST(Ed25519Vectors, Rfc8032) {
  for (const auto& c : kEd25519Cases) {
    const Bytes seed = from_hex(c.seed);
    const Bytes message = from_hex(c.message);
    EXPECT_EQ(to_hex(*ed25519_public_key(seed)), c.public_key) << c.source << ": public key";
    EXPECT_EQ(to_hex(*ed25519_sign(seed, message)), c.signature) << c.source << ": signature";
    // Verification takes the published key and signature, so it is tested even when the derivation
    // or signing checks above have failed; those are non-fatal.
    EXPECT_TRUE(ed25519_verify(from_hex(c.public_key), message, from_hex(c.signature))) << c.source;
    // A key imported once signs as the seed does, every time.
    const auto key = Ed25519SigningKey::from_seed(seed);
    // This one must be fatal, since the lines below dereference the key.
    ASSERT_TRUE(key.has_value()) << c.source;
    EXPECT_EQ(to_hex(key->public_key()), c.public_key) << c.source << ": kept key's public key";
    // The second round shows that signing leaves the kept key unchanged and usable.
    for (int round = 0; round < 2; ++round)
      EXPECT_EQ(to_hex(key->sign(message)), c.signature) << c.source << ": kept key's signature " << round;
  }
}

}  // namespace
}  // namespace corvane::crypto
