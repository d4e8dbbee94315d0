// One PIN check of the app lock: hashPin's 210,000 iterations of PBKDF2-HMAC-SHA256, against one and
// a thousand iterations of the same derivation, in the same run. One iteration is mostly the
// derivation's fixed cost (contexts, the key's set-up), so that ratio stays well under 210,000;
// against a thousand it comes near 210. hashPin's own time is what a person waits after the sixth
// digit.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "app/lock/PinHashing.h"

namespace {

const std::vector<std::uint8_t> kSalt{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

void BM_LockHashPin(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(corvane::app::lock::hashPin("845217", kSalt));
}
BENCHMARK(BM_LockHashPin)->Unit(benchmark::kMillisecond);

void BM_LockDerivationOneIteration(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(corvane::app::lock::pbkdf2Sha256("845217", kSalt, 1, corvane::app::lock::kPinHashBytes));
  }
}
BENCHMARK(BM_LockDerivationOneIteration)->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {

// A thousand iterations: the fixed cost of one derivation (contexts, the key's set-up) is then a
// small part, so hashPin's time over this one comes near 210.
void BM_LockDerivationThousandIterations(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        corvane::app::lock::pbkdf2Sha256("845217", kSalt, 1000, corvane::app::lock::kPinHashBytes));
  }
}
BENCHMARK(BM_LockDerivationThousandIterations)->Unit(benchmark::kMicrosecond);

}  // namespace
