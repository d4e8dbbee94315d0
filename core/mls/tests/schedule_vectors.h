#pragma once

// Shared reading of the MLS interop vectors by the schedule tests: fields, the suite of a case,
// and the count of checked and skipped cases.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "crypto/bytes.h"
#include "mls/schedule/suite.h"
#include "mls/schedule/suite_kdf.h"
#include "testing/hex.h"
#include "testing/vectors.h"

namespace corvane::mls::test {

using nlohmann::json;

inline Bytes field(const json& entry, const char* name) { return testing::from_hex(entry.at(name).get<std::string>()); }

// Compares in hex so that a mismatch shows both values; the caller's SCOPED_TRACE names the file
// and the case.
inline void expect_field(ByteView actual, const json& entry, const char* name) {
  EXPECT_EQ(testing::to_hex(actual), entry.at(name).get<std::string>()) << "field " << name;
}

inline std::string where(const std::filesystem::path& file, size_t index) {
  return file.filename().string() + " case " + std::to_string(index);
}

// The vector files of a kind in both MLS folders (the SHA-384 folder only holds the KDF-only
// kinds, so `with_sha384` says whether to look there).
inline std::vector<std::filesystem::path> mls_vector_files(const std::string& fragment, bool with_sha384) {
  auto files = testing::vector_files("mls", fragment, ".json");
  if (with_sha384) {
    auto more = testing::vector_files("mls-sha384", fragment, ".json");
    files.insert(files.end(), more.begin(), more.end());
  }
  return files;
}

// Suite 7 (MLS_256_DHKEMP384_AES256GCM_SHA384_P384) is not one we offer, but its hash and AEAD
// sizes are those of our post-quantum suite: its KDF-only cases check the SHA-384 schedule.
inline constexpr uint16_t kSuiteP384 = 0x0007;

// The KDF half of a case's suite: ours, or the SHA-384 parameters for suite 7; nothing for
// any other suite.
inline std::optional<SuiteKdf> case_kdf(const json& entry) {
  const auto code = entry.at("cipher_suite").get<uint16_t>();
  if (code == kSuiteP384) return SuiteKdf(crypto::Hash::Sha384, 32, 12);
  auto provider = SuiteProvider::of(static_cast<CipherSuite>(code));
  if (!provider) return std::nullopt;
  return provider->kdf();
}

// Counts the cases of a test; a test that checked none fails.
class CaseCount {
 public:
  void checked() { ++checked_; }
  void skipped() { ++skipped_; }
  ~CaseCount() {
    EXPECT_GT(checked_, 0) << "no vector case was checked";
    ::testing::Test::RecordProperty("cases_checked", checked_);
    ::testing::Test::RecordProperty("cases_skipped", skipped_);
    if (skipped_ > 0) std::printf("  (%d cases checked, %d of unsupported suites skipped)\n", checked_, skipped_);
  }

 private:
  int checked_ = 0;
  int skipped_ = 0;
};

}  // namespace corvane::mls::test
