// Building and validating key packages on both room suites.
#include <benchmark/benchmark.h>

#include <utility>

#include "crypto/ed25519.h"
#include "mls/keypackages/key_package_builder.h"
#include "mls/keypackages/key_package_validation.h"

#include "bench_must.h"

namespace corvane::mls {
namespace {

constexpr uint64_t kNow = 1'700'000'000;

using corvane::bench::must;

// Argument 0: the classic suite (0x0001); 1: the post-quantum suite (0x004E).
SuiteProvider suite_of(const benchmark::State& state) {
  return must(SuiteProvider::of(state.range(0) == 0 ? CipherSuite::X25519Aes128GcmSha256Ed25519
                                                    : CipherSuite::Mlkem768X25519Aes256GcmSha384Ed25519));
}

KeyPackageOptions options() {
  KeyPackageOptions out;
  out.credential = Credential::basic(Bytes(300, 0x42));  // about the size of a signed device certificate
  out.lifetime = key_package_lifetime(kNow);
  return out;
}

// Two fresh HPKE key pairs and two signatures.
void BM_KeyPackage_Build(benchmark::State& state) {
  const SuiteProvider suite = suite_of(state);
  const crypto::SecretBytes seed = crypto::ed25519_new_seed();
  for (auto _ : state) benchmark::DoNotOptimize(build_key_package(suite, seed.view(), options()));
}
BENCHMARK(BM_KeyPackage_Build)->ArgName("post_quantum")->Arg(0)->Arg(1);

// Two signature verifications and the reference hash.
void BM_KeyPackage_Validate(benchmark::State& state) {
  const SuiteProvider suite = suite_of(state);
  const crypto::SecretBytes seed = crypto::ed25519_new_seed();
  const KeyPackage key_package = must(build_key_package(suite, seed.view(), options())).key_package;
  const KeyPackageRules rules{kNow, std::nullopt, {}};
  for (auto _ : state) benchmark::DoNotOptimize(validate_key_package(suite, KeyPackageIn(key_package), rules));
}
BENCHMARK(BM_KeyPackage_Validate)->ArgName("post_quantum")->Arg(0)->Arg(1);

}  // namespace
}  // namespace corvane::mls
