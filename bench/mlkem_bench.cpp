// ML-KEM-768 key generation, encapsulation and decapsulation, beside an OpenSSL X25519 key
// agreement so that the cost of decapsulation can be read against it in one run.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <array>
#include <cstdlib>
#include <memory>

#include "crypto/keccak.h"
#include "crypto/mlkem768.h"

namespace {

namespace mlkem = corvane::crypto::mlkem768;
using corvane::crypto::Bytes;

// Fixed inputs: the same work every iteration.
std::array<uint8_t, mlkem::kSeedPartSize> seed_part(uint8_t fill) {
  std::array<uint8_t, mlkem::kSeedPartSize> part;
  part.fill(fill);
  return part;
}

mlkem::KeyPair key_pair() {
  auto keys = mlkem::generate_key_pair(seed_part(1), seed_part(2));
  if (!keys) std::abort();
  return std::move(*keys);
}

void BM_MlKem768_KeyGeneration(benchmark::State& state) {
  const auto d = seed_part(1);
  const auto z = seed_part(2);
  for (auto _ : state) {
    auto keys = mlkem::generate_key_pair(d, z);
    benchmark::DoNotOptimize(keys);
  }
}
BENCHMARK(BM_MlKem768_KeyGeneration);

void BM_MlKem768_Encapsulation(benchmark::State& state) {
  const auto keys = key_pair();
  const auto m = seed_part(3);
  for (auto _ : state) {
    auto encapsulation = mlkem::encapsulate(keys.encapsulation_key, m);
    benchmark::DoNotOptimize(encapsulation);
  }
}
BENCHMARK(BM_MlKem768_Encapsulation);

void BM_MlKem768_Decapsulation(benchmark::State& state) {
  const auto keys = key_pair();
  const auto encapsulation = mlkem::encapsulate(keys.encapsulation_key, seed_part(3));
  if (!encapsulation) std::abort();
  for (auto _ : state) {
    auto key = mlkem::decapsulate(keys.decapsulation_key.view(), encapsulation->ciphertext);
    benchmark::DoNotOptimize(key);
  }
}
BENCHMARK(BM_MlKem768_Decapsulation);

// A ciphertext that fails re-encryption costs the same as a valid one; shown to make that visible.
void BM_MlKem768_DecapsulationImplicitRejection(benchmark::State& state) {
  const auto keys = key_pair();
  auto encapsulation = mlkem::encapsulate(keys.encapsulation_key, seed_part(3));
  if (!encapsulation) std::abort();
  encapsulation->ciphertext[0] ^= 1;
  for (auto _ : state) {
    auto key = mlkem::decapsulate(keys.decapsulation_key.view(), encapsulation->ciphertext);
    benchmark::DoNotOptimize(key);
  }
}
BENCHMARK(BM_MlKem768_DecapsulationImplicitRejection);

// The permutation alone, the building block of every hash and of the matrix sampling.
void BM_KeccakF1600(benchmark::State& state) {
  corvane::crypto::KeccakState lanes{};
  for (auto _ : state) {
    corvane::crypto::keccak_f1600(lanes);
    benchmark::DoNotOptimize(lanes);
  }
}
BENCHMARK(BM_KeccakF1600);

using PkeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)>;

PkeyPtr x25519_key(uint8_t fill) {
  std::array<uint8_t, 32> scalar;
  scalar.fill(fill);
  return PkeyPtr(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, scalar.data(), scalar.size()), &EVP_PKEY_free);
}

// One X25519 shared-secret computation through EVP_PKEY_derive, with the keys and the derive
// context made beforehand: the per-agreement cost a KEM decapsulation is compared with.
void BM_X25519_KeyAgreement(benchmark::State& state) {
  const PkeyPtr own = x25519_key(5);
  const PkeyPtr peer = x25519_key(9);
  if (!own || !peer) std::abort();
  const PkeyCtxPtr ctx(EVP_PKEY_CTX_new(own.get(), nullptr), &EVP_PKEY_CTX_free);
  if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 || EVP_PKEY_derive_set_peer(ctx.get(), peer.get()) != 1)
    std::abort();
  std::array<uint8_t, 32> secret;
  for (auto _ : state) {
    size_t length = secret.size();
    if (EVP_PKEY_derive(ctx.get(), secret.data(), &length) != 1) std::abort();
    benchmark::DoNotOptimize(secret);
  }
}
BENCHMARK(BM_X25519_KeyAgreement);

// The same with a fresh derive context each time, as a one-off agreement pays for.
void BM_X25519_KeyAgreementWithContextSetup(benchmark::State& state) {
  const PkeyPtr own = x25519_key(5);
  const PkeyPtr peer = x25519_key(9);
  if (!own || !peer) std::abort();
  std::array<uint8_t, 32> secret;
  for (auto _ : state) {
    const PkeyCtxPtr ctx(EVP_PKEY_CTX_new(own.get(), nullptr), &EVP_PKEY_CTX_free);
    size_t length = secret.size();
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 || EVP_PKEY_derive_set_peer(ctx.get(), peer.get()) != 1 ||
        EVP_PKEY_derive(ctx.get(), secret.data(), &length) != 1)
      std::abort();
    benchmark::DoNotOptimize(secret);
  }
}
BENCHMARK(BM_X25519_KeyAgreementWithContextSetup);

}  // namespace
