// Decapsulation of arbitrary bytes under one fixed key pair: any input must give either a 32-byte
// key (a ciphertext of the right length, valid or not) or "malformed input", never a crash.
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
  const auto key =
      mlkem::decapsulate(keys.decapsulation_key.view(), corvane::crypto::ByteView(data, size));
  if (size == mlkem::kCiphertextSize) {
    // Implicit rejection: every ciphertext of the right length yields a key.
    if (!key || key->size() != mlkem::kSharedSecretSize) std::abort();
  } else if (key || key.error() != corvane::crypto::Error::malformed()) {
    std::abort();
  }
  return 0;
}
