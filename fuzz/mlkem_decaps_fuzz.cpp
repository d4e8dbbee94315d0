// Decapsulation of arbitrary bytes under one fixed key pair: any input must give either a 32-byte
// key (a ciphertext of the right length, valid or not) or "malformed input", never a crash.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "crypto/mlkem768.h"

namespace {

namespace mlkem = corvane::crypto::mlkem768;

const mlkem::KeyPair& fixed_key_pair() {
  static const mlkem::KeyPair keys = [] {
    std::array<uint8_t, mlkem::kSeedPartSize> d;
    std::array<uint8_t, mlkem::kSeedPartSize> z;
    d.fill(0x5a);
    z.fill(0xa5);
    auto generated = mlkem::generate_key_pair(d, z);
    if (!generated) std::abort();
    return std::move(*generated);
  }();
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto& keys = fixed_key_pair();
  const corvane::crypto::ByteView input(data, size);

  // The input as it stands: only the right length may decapsulate.
  const auto key = mlkem::decapsulate(keys.decapsulation_key.view(), input);
  if (size == mlkem::kCiphertextSize) {
    if (!key || key->size() != mlkem::kSharedSecretSize) std::abort();
  } else if (key || key.error() != corvane::crypto::Error::malformed()) {
    std::abort();
  }

  // The input cut or zero-padded to a ciphertext, so that every run goes through decoding,
  // re-encryption and implicit rejection: every ciphertext of the right length yields a key.
  std::array<uint8_t, mlkem::kCiphertextSize> ciphertext{};
  std::copy_n(data, std::min(size, ciphertext.size()), ciphertext.begin());
  const auto padded_key = mlkem::decapsulate(keys.decapsulation_key.view(), ciphertext);
  if (!padded_key || padded_key->size() != mlkem::kSharedSecretSize) std::abort();
  return 0;
}
