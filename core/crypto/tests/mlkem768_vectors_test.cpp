/*
 * Runs ML-KEM-768 against vectors read from files: Wycheproof JSON for key generation,
 * encapsulation and decapsulation, and CCTV lists of keys with out-of-range coefficients. The JSON
 * tests share for_each_test, which finds the files by name and passes each case to a lambda that
 * decodes the hex inputs, makes the call and compares the outcome. A final test needs no file: it
 * runs ten thousand derived cases and compares one digest of all their outputs.
 */
#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>

#include "crypto/keccak.h"
#include "crypto/mlkem768.h"
#include "testing/hex.h"
#include "testing/vectors.h"

namespace corvane::crypto::mlkem768 {
namespace {

using nlohmann::json;
using testing::from_hex;
using testing::read_json;
using testing::read_lines;
using testing::to_hex;
using testing::vector_files;

// at() throws when the field is absent, so a case with an unexpected layout fails instead of
// running on empty input.
Bytes field(const json& test, const char* name) { return from_hex(test.at(name).get<std::string>()); }

// Any other verdict is recorded as a failure and then handled as invalid, so the case cannot pass
// unnoticed.
bool is_valid(const json& test) {
  const auto result = test.at("result").get<std::string>();
  if (result != "valid" && result != "invalid") ADD_FAILURE() << "unknown result " << result;
  return result == "valid";
}

// A test without a "flags" entry yields an empty set.
std::set<std::string> flags(const json& test) {
  std::set<std::string> out;
  if (test.contains("flags"))
    for (const auto& flag : test.at("flags")) out.insert(flag.get<std::string>());
  return out;
}

// Fails on a flag the test below does not know, so that a vector file with a new kind of case
// gets looked at rather than passed by accident.
void expect_known_flags(const json& test, const std::set<std::string>& known) {
  for (const auto& flag : flags(test))
    if (!known.contains(flag)) ADD_FAILURE() << "unhandled flag " << flag;
}

// Runs `check` on every test of every Wycheproof file whose name has `fragment`, with the file
// name and tcId in every failure message. Returns the number of tests seen.
template <class Check>
size_t for_each_test(const std::string& fragment, Check check) {
  size_t count = 0;
  for (const auto& path : vector_files("mlkem", fragment, ".json")) {
    const json file = read_json(path);
    for (const auto& group : file.at("testGroups")) {
      for (const auto& test : group.at("tests")) {
        // The trace covers every assertion made inside check, until the end of this iteration.
        SCOPED_TRACE(path.filename().string() + " tcId " + std::to_string(test.at("tcId").get<int>()));
        // An ASSERT inside the lambda returns only from the lambda. The remaining cases still run,
        // and the failed one is still counted.
        check(test);
        ++count;
      }
    }
  }
  return count;
}

TEST(MlKem768VectorsTest, KeyGenerationFromSeed) {
  const size_t count = for_each_test("keygen_seed_test", [](const json& test) {
    // No flag is expected here, so any flag at all is reported.
    expect_known_flags(test, {});
    const auto keys = generate_key_pair_from_seed(field(test, "seed"));
    if (!is_valid(test)) {
      EXPECT_FALSE(keys.has_value());
      return;
    }
    ASSERT_TRUE(keys.has_value()) << keys.error().message();
    // Compared as text, so the hex in the vector file must use the same letter case as to_hex.
    EXPECT_EQ(to_hex(keys->encapsulation_key), test.at("ek").get<std::string>()) << "field ek";
    EXPECT_EQ(to_hex(keys->decapsulation_key.view()), test.at("dk").get<std::string>()) << "field dk";
  });
  // A fragment that matches no file would run no checks and pass; the count turns that into a
  // failure.
  EXPECT_GT(count, 0u);
}

TEST(MlKem768VectorsTest, Encapsulation) {
  const size_t count = for_each_test("encaps_test", [](const json& test) {
    expect_known_flags(test, {"ModulusOverflow"});
    const Bytes ek = field(test, "ek");
    const auto result = encapsulate(ek, field(test, "m"));
    if (!is_valid(test)) {
      // Modulus overflow and wrong lengths: all are key faults.
      EXPECT_FALSE(check_encapsulation_key(ek));
      // Fatal, because the next line reads error(), which exists only when the call failed.
      ASSERT_FALSE(result.has_value()) << "an invalid key was used";
      EXPECT_EQ(result.error(), Error::bad_key()) << result.error().message();
      return;
    }
    // The separate check and encapsulate() are held to the same verdict, for valid keys as for
    // invalid ones.
    EXPECT_TRUE(check_encapsulation_key(ek));
    ASSERT_TRUE(result.has_value()) << result.error().message();
    EXPECT_EQ(to_hex(result->ciphertext), test.at("c").get<std::string>()) << "field c";
    EXPECT_EQ(to_hex(result->shared_secret.view()), test.at("K").get<std::string>()) << "field K";
  });
  EXPECT_GT(count, 0u);
}

TEST(MlKem768VectorsTest, DecapsulationWithExpandedKey) {
  const size_t count = for_each_test("semi_expanded_decaps_test", [](const json& test) {
    // Kept for the branch below, where a flag decides which of two errors is the right one.
    const auto case_flags = flags(test);
    expect_known_flags(test, {"IncorrectCiphertextLength", "IncorrectDecapsulationKeyLength", "InvalidDecapsulationKey",
                              "MalleableCiphertext"});
    const Bytes dk = field(test, "dk");
    const auto result = decapsulate(dk, field(test, "c"));
    if (!is_valid(test)) {
      ASSERT_FALSE(result.has_value()) << "an invalid case was decapsulated";
      // Only a ciphertext of the wrong length is malformed input. The other invalid cases must be
      // faults of the key, which check_decapsulation_key() has to find as well.
      if (case_flags.contains("IncorrectCiphertextLength")) {
        EXPECT_EQ(result.error(), Error::malformed()) << result.error().message();
      } else {
        EXPECT_FALSE(check_decapsulation_key(dk));
        EXPECT_EQ(result.error(), Error::bad_key()) << result.error().message();
      }
      return;
    }
    EXPECT_TRUE(check_decapsulation_key(dk));
    ASSERT_TRUE(result.has_value()) << result.error().message();
    EXPECT_EQ(to_hex(result->view()), test.at("K").get<std::string>()) << "field K";
  });
  EXPECT_GT(count, 0u);
}

TEST(MlKem768VectorsTest, DecapsulationFromSeed) {
  const size_t count = for_each_test("mlkem_768_test", [](const json& test) {
    // Strcmp cases are valid ciphertexts whose re-encryption differs after a zero byte.
    expect_known_flags(test, {"Strcmp"});
    // The decapsulation key is derived here from the seed, so one case covers key generation and
    // decapsulation together.
    const auto keys = generate_key_pair_from_seed(field(test, "seed"));
    if (!is_valid(test)) {
      // Either the seed is refused, or the ciphertext is.
      if (!keys.has_value()) {
        EXPECT_EQ(keys.error(), Error::malformed()) << "seed: " << keys.error().message();
        return;
      }
      // The key has just been generated and is valid, so a refusal must be due to the ciphertext
      // and carry malformed, not bad_key.
      const auto result = decapsulate(keys->decapsulation_key.view(), field(test, "c"));
      ASSERT_FALSE(result.has_value()) << "an invalid ciphertext was decapsulated";
      EXPECT_EQ(result.error(), Error::malformed()) << "c: " << result.error().message();
      return;
    }
    ASSERT_TRUE(keys.has_value()) << keys.error().message();
    // Checked before decapsulating, so that an error in key generation is reported as such and not
    // only as a wrong K.
    EXPECT_EQ(to_hex(keys->encapsulation_key), test.at("ek").get<std::string>()) << "field ek";
    const auto result = decapsulate(keys->decapsulation_key.view(), field(test, "c"));
    ASSERT_TRUE(result.has_value()) << result.error().message();
    EXPECT_EQ(to_hex(result->view()), test.at("K").get<std::string>()) << "field K";
  });
  EXPECT_GT(count, 0u);
}

TEST(MlKem768VectorsTest, ModulusCheckRejectsEveryCctvKey) {
  for (const auto& path : vector_files("mlkem", "cctv_modulus_", ".txt.gz")) {
    const auto lines = read_lines(path);
    // Counted per file, so a file with nothing but blank lines fails even if the others hold keys.
    size_t keys = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].empty()) continue;
      // i counts from 0, lines from 1. Skipped blank lines still count, so the number matches the
      // file.
      SCOPED_TRACE(path.filename().string() + " line " + std::to_string(i + 1));
      const Bytes ek = from_hex(lines[i]);
      // With the length confirmed, the refusal below cannot come from a size check and must come
      // from the coefficients.
      EXPECT_EQ(ek.size(), kEncapsulationKeySize);
      EXPECT_FALSE(check_encapsulation_key(ek));
      // m has the length encapsulate() accepts, so bad_key can only refer to ek.
      const auto result = encapsulate(ek, std::array<uint8_t, kSeedPartSize>{});
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), Error::bad_key());
      ++keys;
    }
    EXPECT_GT(keys, 0u) << path.filename().string();
  }
}

// The accumulated test of the CCTV ML-KEM vectors: 10,000 key generations, encapsulations and
// decapsulations (one with a valid ciphertext, one with a random one, which takes the implicit
// rejection path), all inputs drawn from one SHAKE128 stream and all outputs hashed together.
TEST(MlKem768VectorsTest, AccumulatedTenThousandCases) {
  constexpr int kCases = 10000;
  // Holds for exactly kCases rounds; another count gives another digest.
  constexpr const char* kExpected = "f959d18d3d1180121433bf0e05f11e7908cf9d03edc150b2b07cb90bef5bc1c1";

  // Nothing is absorbed, so the stream is the SHAKE128 output for empty input and every run draws
  // the same values.
  Shake128 rng_input;
  ShakeReader rng = rng_input.finalize();
  Shake128 accumulator;
  for (int i = 0; i < kCases; ++i) {
    std::array<uint8_t, kSeedPartSize> d;
    std::array<uint8_t, kSeedPartSize> z;
    std::array<uint8_t, kSeedPartSize> m;
    std::array<uint8_t, kCiphertextSize> random_ciphertext;
    // The order of the draws is part of the expected digest. Each case takes 3 * 32 + 1088 = 1184
    // bytes, so a changed size or order shifts all later inputs.
    rng.squeeze(d);
    rng.squeeze(z);
    rng.squeeze(m);
    rng.squeeze(random_ciphertext);

    const auto keys = generate_key_pair(d, z);
    ASSERT_TRUE(keys.has_value()) << "case " << i;
    const auto encapsulation = encapsulate(keys->encapsulation_key, m);
    ASSERT_TRUE(encapsulation.has_value()) << "case " << i;
    const auto key = decapsulate(keys->decapsulation_key.view(), encapsulation->ciphertext);
    ASSERT_TRUE(key.has_value()) << "case " << i;
    // Compared directly as well as hashed: a mismatch names its case here, whereas the digest
    // would only tell that something differed.
    ASSERT_EQ(*key, encapsulation->shared_secret) << "case " << i << ": decapsulated K differs";
    const auto rejection_key = decapsulate(keys->decapsulation_key.view(), random_ciphertext);
    // The random ciphertext has the right length, so decapsulation must return a key and not an
    // error.
    ASSERT_TRUE(rejection_key.has_value()) << "case " << i;

    // The order ek, dk, c, K, rejection key is fixed by the expected digest. Each case adds 1184 +
    // 2400 + 1088 + 32 + 32 = 4736 bytes.
    accumulator.absorb(keys->encapsulation_key);
    accumulator.absorb(keys->decapsulation_key.view());
    accumulator.absorb(encapsulation->ciphertext);
    accumulator.absorb(encapsulation->shared_secret.view());
    accumulator.absorb(rejection_key->view());
  }
  std::array<uint8_t, 32> digest;
  // Finalized only once, after the loop, so the digest depends on each output of every case.
  accumulator.finalize().squeeze(digest);
  EXPECT_EQ(to_hex(digest), kExpected) << "accumulated digest of " << kCases << " cases";
}

}  // namespace
}  // namespace corvane::crypto::mlkem768
