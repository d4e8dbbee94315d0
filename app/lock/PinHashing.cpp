/*
 * Turns a PIN and a salt into a hash, draws salts and compares hashes, with OpenSSL doing the
 * cryptography. Hashing and salt drawing go through the two callables of a PinCrypto, so a caller
 * can replace either one. Both write into a buffer sized beforehand, and a failure returns nothing
 * instead of that buffer.
 */
#include "app/lock/PinHashing.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>

#include "app/secure/SecretBuffer.h"

namespace corvane::app::lock {

PinCrypto PinCrypto::system() {
  PinCrypto crypto;
  crypto.derive = [](std::span<const std::uint8_t> password, std::span<const std::uint8_t> salt, unsigned iterations,
                     std::span<std::uint8_t> out) {
    // OpenSSL takes these lengths and the count as int; a larger value would change in the casts
    // below, so it fails here first.
    if (password.size() > INT_MAX || salt.size() > INT_MAX || out.size() > INT_MAX || iterations > INT_MAX) {
      return false;
    }
    return PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(password.data()), static_cast<int>(password.size()),
                             salt.data(), static_cast<int>(salt.size()), static_cast<int>(iterations), EVP_sha256(),
                             static_cast<int>(out.size()), out.data()) == 1;
  };
  crypto.random = [](std::span<std::uint8_t> out) {
    if (out.size() > INT_MAX) return false;
    return RAND_bytes(out.data(), static_cast<int>(out.size())) == 1;
  };
  return crypto;
}

std::optional<std::vector<std::uint8_t>> pbkdf2Sha256(std::string_view password, std::span<const std::uint8_t> salt,
                                                      unsigned iterations, std::size_t length,
                                                      const PinCrypto& crypto) {
  const secure::SecretBuffer secret(
      std::span(reinterpret_cast<const std::uint8_t*>(password.data()), password.size()));
  std::vector<std::uint8_t> out(length);
  // Calling an empty std::function throws, so a PinCrypto without a derivation is treated as one
  // that failed.
  if (!crypto.derive || !crypto.derive(secret.bytes(), salt, iterations, out)) return std::nullopt;
  return out;
}

std::optional<std::vector<std::uint8_t>> hashPin(std::string_view pin, std::span<const std::uint8_t> salt,
                                                 const PinCrypto& crypto) {
  return pbkdf2Sha256(pin, salt, kPinHashIterations, kPinHashBytes, crypto);
}

std::optional<std::vector<std::uint8_t>> randomSalt(std::size_t count, const PinCrypto& crypto) {
  std::vector<std::uint8_t> salt(count);
  if (!crypto.random || !crypto.random(salt)) return std::nullopt;
  return salt;
}

bool sameBytes(std::span<const std::uint8_t> left, std::span<const std::uint8_t> right) {
  if (left.size() != right.size()) return false;
  std::uint8_t difference = 0;
  for (std::size_t index = 0; index < left.size(); ++index) {
    // Differing bits are gathered with OR and stay set: 0x41 against 0x43 leaves 0x02 whatever
    // follows. Without an early exit, the running time does not tell where the first difference
    // is.
    difference = static_cast<std::uint8_t>(difference | (left[index] ^ right[index]));
  }
  return difference == 0;
}

}  // namespace corvane::app::lock
