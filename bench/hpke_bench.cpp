// X-Wing and single-shot HPKE on both suites of hpke.h.
#include <benchmark/benchmark.h>

#include <utility>

#include "crypto/hpke.h"
#include "crypto/xwing.h"

#include "bench_must.h"

namespace corvane::crypto {
namespace {

// Times each public-key operation on fixed keys and messages. Whatever an operation consumes, such
// as a public key or a ciphertext, is made before the loop and unwrapped by must, so the timed
// loop holds one call and its own result. The X-Wing key and both HPKE key pairs start from kSeed.
const Bytes kSeed(xwing::kSeedSize, 0x11);
const Bytes kEncapsulationSeed(xwing::kEncapsulationSeedSize, 0x22);
const Bytes kMessage(64, 0x33);
const Bytes kInfo(16, 0x44);
const Bytes kAssociatedData(16, 0x55);

using corvane::bench::must;

void BM_XWing_KeyGeneration(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(xwing::public_key(kSeed));
}
BENCHMARK(BM_XWing_KeyGeneration);

void BM_XWing_Encapsulate(benchmark::State& state) {
  const Bytes public_key = must(xwing::public_key(kSeed));
  for (auto _ : state) benchmark::DoNotOptimize(xwing::encapsulate(public_key, kEncapsulationSeed));
}
BENCHMARK(BM_XWing_Encapsulate);

// Decapsulation starts from the 32-byte seed, so it includes expanding the key.
void BM_XWing_Decapsulate(benchmark::State& state) {
  const Bytes public_key = must(xwing::public_key(kSeed));
  // Encapsulated to the public key of kSeed, the seed the loop decapsulates with, so ciphertext
  // and key belong together.
  const Bytes ciphertext = must(xwing::encapsulate(public_key, kEncapsulationSeed)).ciphertext;
  for (auto _ : state) benchmark::DoNotOptimize(xwing::decapsulate(kSeed, ciphertext));
}
BENCHMARK(BM_XWing_Decapsulate);

// Argument 0: the classic suite (X25519); 1: the post-quantum suite (X-Wing).
void BM_Hpke_Seal64(benchmark::State& state) {
  const bool post_quantum = state.range(0) != 0;
  const HpkeKeyPair pair = must(hpke_derive_key_pair(post_quantum, kSeed));
  // No suite is passed here: hpke_seal has only the public key to tell it, while hpke_open takes
  // the flag.
  for (auto _ : state) benchmark::DoNotOptimize(hpke_seal(pair.public_key, kInfo, kAssociatedData, kMessage));
}
BENCHMARK(BM_Hpke_Seal64)->ArgName("post_quantum")->Arg(0)->Arg(1);

void BM_Hpke_Open64(benchmark::State& state) {
  const bool post_quantum = state.range(0) != 0;
  const HpkeKeyPair pair = must(hpke_derive_key_pair(post_quantum, kSeed));
  // Info and associated data must equal those given to hpke_open below; HPKE binds both, so a
  // difference would time a failed opening.
  const HpkeSealed sealed = must(hpke_seal(pair.public_key, kInfo, kAssociatedData, kMessage));
  for (auto _ : state)
    benchmark::DoNotOptimize(hpke_open(post_quantum, pair.private_key.view(), sealed.encapsulated_key,
                                       sealed.ciphertext, kInfo, kAssociatedData));
}
BENCHMARK(BM_Hpke_Open64)->ArgName("post_quantum")->Arg(0)->Arg(1);

}  // namespace
}  // namespace corvane::crypto
