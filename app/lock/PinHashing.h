#pragma once
// The PIN's hash: PBKDF2 (RFC 8018) with HMAC-SHA256, 210,000 iterations, 32 bytes, over the PIN's
// UTF-8 bytes unchanged, with 16 random bytes of salt. The derivation and the random bytes can be
// swapped (tests make them fail); a failure of either is reported, never taken for bytes.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace corvane::app::lock {

inline constexpr unsigned kPinHashIterations = 210000;
inline constexpr std::size_t kPinHashBytes = 32;
inline constexpr std::size_t kPinSaltBytes = 16;

struct PinCrypto {
  // PBKDF2-HMAC-SHA256 of `password` and `salt` into `out`; false when the derivation failed.
  std::function<bool(std::span<const std::uint8_t> password, std::span<const std::uint8_t> salt, unsigned iterations,
                     std::span<std::uint8_t> out)>
      derive;
  // Fills `out` from a cryptographically secure generator; false when it could not.
  std::function<bool(std::span<std::uint8_t> out)> random;

  // OpenSSL's PKCS5_PBKDF2_HMAC and RAND_bytes.
  static PinCrypto system();
};

// PBKDF2-HMAC-SHA256 with any iteration count and length (the known-answer tests and the benchmark
// use others); nothing when the derivation fails.
std::optional<std::vector<std::uint8_t>> pbkdf2Sha256(std::string_view password, std::span<const std::uint8_t> salt,
                                                      unsigned iterations, std::size_t length,
                                                      const PinCrypto& crypto = PinCrypto::system());

// The PIN's 32-byte hash; nothing when the derivation fails. The PIN is copied into wiped memory.
std::optional<std::vector<std::uint8_t>> hashPin(std::string_view pin, std::span<const std::uint8_t> salt,
                                                 const PinCrypto& crypto = PinCrypto::system());
// `count` random bytes; nothing when the generator fails.
std::optional<std::vector<std::uint8_t>> randomSalt(std::size_t count, const PinCrypto& crypto = PinCrypto::system());

// Equal lengths and equal bytes, every position looked at whatever the first difference.
bool sameBytes(std::span<const std::uint8_t> left, std::span<const std::uint8_t> right);

}  // namespace corvane::app::lock
