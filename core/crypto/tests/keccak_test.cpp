/*
 * Checks SHA3-256, SHA3-512, SHAKE128 and SHAKE256 against fixed example values, against OpenSSL
 * on generated input, and against themselves when input or output is handled in pieces. In the
 * first two tests a Function value selects the algorithm, which ours() turns into a one-shot call
 * and openssl() into an EVP digest fetched by name. The piecewise and reuse tests take the
 * one-shot functions as their reference, so they mean something only while the first two tests
 * pass. Results are compared as hex text so that a failure prints readable digests.
 */
#include "crypto/keccak.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <memory>
#include <string>
#include <vector>

#include "testing/hex.h"

namespace corvane::crypto {
namespace {

using testing::to_hex;

// One value drives both sides of a comparison. A new enumerator needs a case in name() and ours(),
// and a place in the XOF condition of openssl() if its output length is variable.
enum class Function { Sha3_256, Sha3_512, Shake128, Shake256 };

// These strings are more than labels: openssl() passes them to EVP_MD_fetch, so they must be
// algorithm names OpenSSL knows.
const char* name(Function f) {
  switch (f) {
    case Function::Sha3_256: return "SHA3-256";
    case Function::Sha3_512: return "SHA3-512";
    case Function::Shake128: return "SHAKE128";
    case Function::Shake256: return "SHAKE256";
  }
  return "?";
}

// out_len reaches only the SHAKE calls; the SHA-3 digests have a fixed size and ignore it.
Bytes ours(Function f, ByteView data, size_t out_len) {
  switch (f) {
    case Function::Sha3_256: return sha3_256(data);
    case Function::Sha3_512: return sha3_512(data);
    case Function::Shake128: return shake128(data, out_len).expose();
    case Function::Shake256: return shake256(data, out_len).expose();
  }
  return {};
}

// The same function computed by OpenSSL; SHAKE output of any length through EVP_DigestFinalXOF.
Bytes openssl(Function f, ByteView data, size_t out_len) {
  // Both pointers free themselves on every return path. A failed fetch or allocation leaves a null
  // pointer, for which unique_ptr does not call the deleter.
  const std::unique_ptr<EVP_MD, decltype(&EVP_MD_free)> md(EVP_MD_fetch(nullptr, name(f), nullptr), &EVP_MD_free);
  const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  // The null tests come first, so the short-circuit keeps a failed fetch or allocation from
  // reaching EVP_DigestInit_ex.
  if (!md || !ctx || EVP_DigestInit_ex(ctx.get(), md.get(), nullptr) != 1 ||
      EVP_DigestUpdate(ctx.get(), data.data(), data.size()) != 1) {
    ADD_FAILURE() << "OpenSSL could not start " << name(f);
    return {};
  }
  Bytes out;
  // An XOF has no digest size of its own, so the caller's length sizes the buffer; the fixed
  // digests take theirs from the EVP_MD.
  if (f == Function::Shake128 || f == Function::Shake256) {
    out.resize(out_len);
    if (EVP_DigestFinalXOF(ctx.get(), out.data(), out.size()) != 1) ADD_FAILURE() << "XOF failed";
  } else {
    out.resize(static_cast<size_t>(EVP_MD_get_size(md.get())));
    if (EVP_DigestFinal_ex(ctx.get(), out.data(), nullptr) != 1) ADD_FAILURE() << "digest failed";
  }
  return out;
}

// Byte i is (131 i + 7) mod 256, so the data starts 7, 138, 13. Since 131 is odd the sequence
// repeats only after 256 bytes, and blocks of 136 or 168 bytes that follow each other differ,
// which exposes a block that is skipped or used twice.
Bytes pattern(size_t size) {
  Bytes data(size);
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(i * 131 + 7);
  return data;
}

// The FIPS 202 example values (NIST's "Examples with Intermediate Values" for SHA-3 and SHAKE)
// for the empty string and "abc"; SHAKE128 to 256 bits, SHAKE256 to 512 bits.
TEST(KeccakTest, MatchesFips202Examples) {
  struct Case {
    Function function;
    const char* input;
    const char* expected;
  };
  const Case cases[] = {
      {Function::Sha3_256, "", "a7ffc6f8bf1ed76651c14756a061d662f580ff4de43b49fa82d80a4b80f8434a"},
      {Function::Sha3_256, "abc", "3a985da74fe225b2045c172d6bd390bd855f086e3e9d525b46bfe24511431532"},
      {Function::Sha3_512, "",
       "a69f73cca23a9ac5c8b567dc185a756e97c982164fe25859e0d1dcc1475c80a6"
       "15b2123af1f5f94c11e3e9402c3ac558f500199d95b6d3e301758586281dcd26"},
      {Function::Sha3_512, "abc",
       "b751850b1a57168a5693cd924b6b096e08f621827444f70d884f5d0240d2712e"
       "10e116e9192af3c91a7ec57647e3934057340b4cf408d5a56592f8274eec53f0"},
      {Function::Shake128, "", "7f9c2ba4e88f827d616045507605853ed73b8093f6efbc88eb1a6eacfa66ef26"},
      {Function::Shake128, "abc", "5881092dd818bf5cf8a3ddb793fbcba74097d5c526a6d35f97b83351940f2cc8"},
      {Function::Shake256, "",
       "46b9dd2b0ba88d13233b3feb743eeb243fcd52ea62b81b82b50c27646ed5762f"
       "d75dc4ddd8c0f200cb05019d67b592f6fc821c49479ab48640292eacb3b7c4be"},
      {Function::Shake256, "abc",
       "483366601360a8771c6863080cc4114d8db44530f8f1e1ee4f94ea37e78b5739"
       "d5a15bef186a5386c75744c0527e1faa9f8726e462a12a4feb06bd8801e751e4"},
  };
  for (const auto& c : cases) {
    const std::string expected = c.expected;
    // Two hex digits make one byte, so a 64-digit expectation asks SHAKE for 32 bytes.
    EXPECT_EQ(to_hex(ours(c.function, as_bytes(c.input), expected.size() / 2)), expected)
        << name(c.function) << "(\"" << c.input << "\")";
  }
}

// Lengths on both sides of the SHA3-256/SHAKE256 rate (136) and the SHAKE128 rate (168), where
// padding lands in the last byte of a block or spills into a new one.
TEST(KeccakTest, AgreesWithOpenSslAroundRateBoundaries) {
  // 71 to 73 surround the 72-byte rate of SHA3-512. 271 and 272 lie at the end of the second
  // 136-byte block, and 336 is two full blocks of 168.
  const size_t lengths[] = {0, 1, 71, 72, 73, 135, 136, 137, 167, 168, 169, 271, 272, 336, 1000};
  for (const Function f : {Function::Sha3_256, Function::Sha3_512, Function::Shake128, Function::Shake256}) {
    for (const size_t in_len : lengths) {
      const Bytes input = pattern(in_len);
      // For SHAKE the output lengths cross the same boundaries as the inputs do.
      for (const size_t out_len : {size_t{1}, size_t{32}, in_len, size_t{1000}}) {
        // Only the empty input gets here with 0, through the in_len entry; there would be no
        // output to compare.
        if (out_len == 0) continue;
        EXPECT_EQ(to_hex(ours(f, input, out_len)), to_hex(openssl(f, input, out_len)))
            << name(f) << " input length " << in_len << ", output length " << out_len;
        // The break comes after the comparison, so a SHA-3 function is still checked once per
        // input length.
        if (f == Function::Sha3_256 || f == Function::Sha3_512) break;  // fixed output
      }
    }
  }
}

TEST(KeccakTest, AbsorbingInPiecesEqualsOneShot) {
  const Bytes input = pattern(1000);
  // Each row adds up to 1000. The cuts fill a block exactly (7 + 129 = 136), stop one byte short
  // of it (135, then 1), take whole SHAKE128 blocks (168), or absorb nothing (0).
  const std::vector<std::vector<size_t>> splits = {
      {1, 1, 1, 997}, {7, 129, 136, 728}, {135, 1, 167, 1, 696}, {168, 168, 168, 496}, {0, 999, 1}};
  for (const auto& split : splits) {
    Sha3_256 sha256;
    Sha3_512 sha512;
    Shake128 shake128_pieces;
    Shake256 shake256_pieces;
    size_t offset = 0;
    for (const size_t size : split) {
      const ByteView piece = ByteView(input).subspan(offset, size);
      sha256.absorb(piece);
      sha512.absorb(piece);
      shake128_pieces.absorb(piece);
      shake256_pieces.absorb(piece);
      offset += size;
    }
    // Confirms that the row covered the whole input; a shorter total would hash a different
    // message from the one-shot reference.
    ASSERT_EQ(offset, input.size());
    std::array<uint8_t, kSha3_256Size> digest256;
    std::array<uint8_t, kSha3_512Size> digest512;
    // 300 bytes exceed both SHAKE rates, so the squeeze has to permute the state again for more
    // output.
    Bytes xof128(300);
    Bytes xof256(300);
    sha256.finish(digest256);
    sha512.finish(digest512);
    shake128_pieces.finalize().squeeze(xof128);
    shake256_pieces.finalize().squeeze(xof256);
    const std::string where = "split starting " + std::to_string(split[0]) + "," + std::to_string(split[1]);
    EXPECT_EQ(to_hex(digest256), to_hex(sha3_256(input))) << where;
    EXPECT_EQ(to_hex(digest512), to_hex(sha3_512(input))) << where;
    EXPECT_EQ(to_hex(xof128), to_hex(shake128(input, 300).view())) << where;
    EXPECT_EQ(to_hex(xof256), to_hex(shake256(input, 300).view())) << where;
  }
}

TEST(KeccakTest, SqueezingInPiecesEqualsOneLongSqueeze) {
  const Bytes input = pattern(50);
  // Each row adds up to 1000. 3 + 165 ends exactly on a SHAKE128 block, 167 then 2 straddles its
  // edge, 136 does the same service for SHAKE256, and a squeeze of 0 bytes must not move the
  // stream.
  const std::vector<std::vector<size_t>> splits = {
      {1, 1, 1, 997}, {3, 165, 168, 664}, {136, 136, 1, 135, 592}, {167, 2, 831}, {0, 1000}};
  for (const auto& split : splits) {
    Shake128 xof128;
    Shake256 xof256;
    xof128.absorb(input);
    xof256.absorb(input);
    // The reader keeps its position between squeezes, so one reader per function has to serve the
    // entire row.
    ShakeReader reader128 = xof128.finalize();
    ShakeReader reader256 = xof256.finalize();
    Bytes out128(1000);
    Bytes out256(1000);
    size_t offset = 0;
    for (const size_t size : split) {
      reader128.squeeze(std::span(out128).subspan(offset, size));
      reader256.squeeze(std::span(out256).subspan(offset, size));
      offset += size;
    }
    ASSERT_EQ(offset, out128.size());
    const std::string where = "split starting " + std::to_string(split[0]) + "," + std::to_string(split[1]);
    EXPECT_EQ(to_hex(out128), to_hex(shake128(input, 1000).view())) << where;
    EXPECT_EQ(to_hex(out256), to_hex(shake256(input, 1000).view())) << where;
  }
}

// Finishing hands the output on and leaves the object ready for a new, unrelated input.
TEST(KeccakTest, FinishingStartsAfresh) {
  Shake256 xof;
  xof.absorb(as_bytes("first input"));
  (void)xof.finalize();
  // If the discarded input survived finalize(), this would hash "first inputabc" and the
  // comparison below would fail.
  xof.absorb(as_bytes("abc"));
  Bytes out(64);
  xof.finalize().squeeze(out);
  EXPECT_EQ(to_hex(out), to_hex(shake256(as_bytes("abc"), 64).view()));

  Sha3_256 sha;
  std::array<uint8_t, kSha3_256Size> digest;
  sha.absorb(as_bytes("first input"));
  sha.finish(digest);
  sha.absorb(as_bytes("abc"));
  // Overwrites the digest of the first input, so the check sees only the second result.
  sha.finish(digest);
  EXPECT_EQ(to_hex(digest), to_hex(sha3_256(as_bytes("abc"))));
}

}  // namespace
}  // namespace corvane::crypto
