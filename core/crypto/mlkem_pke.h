#pragma once

#include <span>

#include "crypto/mlkem768.h"
#include "crypto/mlkem_poly.h"

// K-PKE, the public-key encryption scheme inside ML-KEM-768 (FIPS 203 section 5). It does no input
// checking: the KEM around it checks keys and lengths first.
namespace corvane::crypto::mlkem768::detail {

// K-PKE.KeyGen(d): the encryption key (t-hat encoded, then rho) and the decryption key (s-hat).
void pke_generate(std::span<const uint8_t, kSymBytes> d, std::span<uint8_t, kEncapsulationKeySize> ek,
                  std::span<uint8_t, kPolyVecBytes> dk) noexcept;

// K-PKE.Encrypt(ek, m, r). Coefficients of ek at q or above are taken mod q.
void pke_encrypt(std::span<uint8_t, kCiphertextSize> ciphertext, std::span<const uint8_t, kEncapsulationKeySize> ek,
                 std::span<const uint8_t, kSymBytes> message, std::span<const uint8_t, kSymBytes> randomness) noexcept;

// K-PKE.Decrypt(dk, c).
void pke_decrypt(std::span<uint8_t, kSymBytes> message, std::span<const uint8_t, kPolyVecBytes> dk,
                 std::span<const uint8_t, kCiphertextSize> ciphertext) noexcept;

}  // namespace corvane::crypto::mlkem768::detail
