#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "app/kit/http/Bytes.h"
#include "app/secure/SecretBuffer.h"

namespace corvane::app::kit {

// AES-256-GCM in its combined form: a 12-byte nonce, the ciphertext, the 16-byte tag.
namespace sealing {

inline constexpr std::size_t keySize = 32;
inline constexpr std::size_t nonceSize = 12;
inline constexpr std::size_t tagSize = 16;
inline constexpr std::size_t overhead = nonceSize + tagSize;

// A fresh random key; absent when the system's randomness fails.
std::optional<secure::SecretBuffer> makeKey();

// Seals under a fresh random nonce, binding the associated data; absent when sealing fails.
std::optional<Bytes> seal(std::span<const std::uint8_t> plain, const secure::SecretBuffer& key,
                          std::string_view associated);

// Absent when the sealed form is shorter than its overhead or does not authenticate under this key
// and associated data.
std::optional<Bytes> open(std::span<const std::uint8_t> sealed, const secure::SecretBuffer& key,
                          std::string_view associated);

}  // namespace sealing
}  // namespace corvane::app::kit
