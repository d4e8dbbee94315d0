#pragma once

#include <cstddef>

#include "crypto/bytes.h"

namespace corvane::account {

// A classic X25519 public key; the post-quantum X-Wing keys are 1,216 bytes.
inline constexpr std::size_t kClassicPublicKeySize = 32;

// Whether an HPKE public key is a classic one, by its length alone.
[[nodiscard]] constexpr bool is_classic(crypto::ByteView public_key) noexcept {
  return public_key.size() == kClassicPublicKeySize;
}

}  // namespace corvane::account
