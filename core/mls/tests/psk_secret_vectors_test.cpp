// The PSK secret against the interop psk_secret vectors (suite 1, and suite 7's SHA-384 cases
// through the KDF-only parameters).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mls/codec/codec.h"
#include "mls/messages/proposals.h"
#include "mls/schedule/key_schedule.h"
#include "mls/tests/schedule_vectors.h"

namespace corvane::mls {
namespace {

using test::expect_field;
using test::field;
using test::json;

// The encoded PreSharedKeyID of an external PSK.
Bytes external_psk_id(const json& psk) {
  // The nonce goes into the encoded id, so the id also binds the secret to this one use of the
  // PSK.
  const PreSharedKeyId id{ExternalPskId{field(psk, "psk_id")}, field(psk, "psk_nonce")};
  Writer out;
  id.encode(out);
  return out.take();
}

TEST(PskSecretVectors, EveryListOfSupportedSuites) {
  test::CaseCount count;
  for (const auto& file : test::mls_vector_files("psk_secret", true)) {
    const json cases = testing::read_json(file);
    for (size_t i = 0; i < cases.size(); ++i) {
      SCOPED_TRACE(test::where(file, i));
      const json& entry = cases[i];
      const auto kdf = test::case_kdf(entry);
      if (!kdf) {
        // A suite without KDF parameters here is counted as skipped rather than failed, so the
        // count still shows how many cases were really compared.
        count.skipped();
        continue;
      }
      std::vector<Bytes> ids;
      std::vector<Bytes> values;
      // The order of the list must be kept: each PSK's index and the list's length enter its
      // derivation.
      for (const json& psk : entry.at("psks")) {
        ids.push_back(external_psk_id(psk));
        values.push_back(field(psk, "psk"));
      }
      std::vector<PskInput> inputs;
      // Both vectors are full before this loop, so ids[k] and values[k] stay where they are while
      // psk_secret reads the inputs.
      for (size_t k = 0; k < ids.size(); ++k) inputs.push_back({ids[k], values[k]});
      auto secret = psk_secret(*kdf, inputs);
      ASSERT_TRUE(secret) << secret.error().message();
      expect_field(secret->view(), entry, "psk_secret");
      count.checked();
    }
  }
}

}  // namespace
}  // namespace corvane::mls
