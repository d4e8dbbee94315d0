// Costs of the OpenSSL-backed primitives.
#include <benchmark/benchmark.h>

#include "crypto/aead.h"
#include "crypto/ed25519.h"

namespace corvane::crypto {
namespace {

// The argument is the key length in bytes, so the 16 and 32 registered below time AES with 128-bit
// and 256-bit keys. One nonce serves every iteration, which is tolerable only because nothing
// sealed here is kept: GCM must not repeat a nonce under one key for real data.
void BM_AesGcm_Seal1KiB(benchmark::State& state) {
  const Bytes key(static_cast<size_t>(state.range(0)), 0x42);
  const Bytes nonce(kAeadNonceSize, 1);
  const Bytes plaintext(1024, 7);
  for (auto _ : state) benchmark::DoNotOptimize(aead_encrypt(key, nonce, {}, plaintext));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 1024);
}
BENCHMARK(BM_AesGcm_Seal1KiB)->Arg(16)->Arg(32);

void BM_AesGcm_Open1KiB(benchmark::State& state) {
  const Bytes key(static_cast<size_t>(state.range(0)), 0x42);
  const Bytes nonce(kAeadNonceSize, 1);
  // Sealed once before the loop, so only opening is timed. The key, nonce and empty associated
  // data must match those given to aead_decrypt, or authentication would fail.
  const Bytes sealed = *aead_encrypt(key, nonce, {}, Bytes(1024, 7));
  for (auto _ : state) benchmark::DoNotOptimize(aead_decrypt(key, nonce, {}, sealed));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 1024);
}
BENCHMARK(BM_AesGcm_Open1KiB)->Arg(16)->Arg(32);

void BM_Ed25519_Sign(benchmark::State& state) {
  const SecretBytes seed = ed25519_new_seed();
  const Bytes message(256, 3);
  // Signing starts from the raw seed each time, so whatever setting up the key costs is part of
  // every iteration.
  for (auto _ : state) benchmark::DoNotOptimize(ed25519_sign(seed.view(), message));
}
BENCHMARK(BM_Ed25519_Sign);

// The same signature by a key imported once: what a signer that keeps its key pays.
void BM_Ed25519_SignKeptKey(benchmark::State& state) {
  const Ed25519SigningKey key = *Ed25519SigningKey::from_seed(ed25519_new_seed().view());
  const Bytes message(256, 3);
  for (auto _ : state) benchmark::DoNotOptimize(key.sign(message));
}
BENCHMARK(BM_Ed25519_SignKeptKey);

void BM_Ed25519_Verify(benchmark::State& state) {
  const SecretBytes seed = ed25519_new_seed();
  const Bytes public_key = *ed25519_public_key(seed.view());
  const Bytes message(256, 3);
  // The signature is genuine, so the loop times a full, successful verification.
  const Bytes signature = *ed25519_sign(seed.view(), message);
  for (auto _ : state) benchmark::DoNotOptimize(ed25519_verify(public_key, message, signature));
}
BENCHMARK(BM_Ed25519_Verify);

}  // namespace
}  // namespace corvane::crypto
