#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "crypto/secret_bytes.h"

// Polynomial arithmetic in R_q = Z_q[X]/(X^256 + 1), q = 3329, for ML-KEM-768 (FIPS 203): the NTT,
// the multiplication of NTT representations, sampling, compression and byte encodings.
//
// Coefficients are int16_t and need not be fully reduced between steps; each function states the
// range it accepts and the range it leaves. Nothing here branches on, or indexes a table by, a
// coefficient value, so every function is safe on secret polynomials (sample_ntt, whose input is
// public, is the exception and says so).
namespace corvane::crypto::mlkem768::detail {

inline constexpr size_t kN = 256;
inline constexpr int16_t kQ = 3329;
inline constexpr size_t kK = 3;  // the module rank of ML-KEM-768
inline constexpr size_t kDu = 10;
inline constexpr size_t kDv = 4;

inline constexpr size_t kPolyBytes = 384;                  // ByteEncode_12 of one polynomial
inline constexpr size_t kPolyVecBytes = kK * kPolyBytes;   // 1152
inline constexpr size_t kPolyCompressedUBytes = 32 * kDu;  // 320
inline constexpr size_t kPolyCompressedVBytes = 32 * kDv;  // 128
inline constexpr size_t kSymBytes = 32;

struct Poly {
  std::array<int16_t, kN> coeffs;
};
using PolyVec = std::array<Poly, kK>;

// Wipes a local (a polynomial, a seed, a buffer) when it goes out of scope, on every return path.
template <class T>
class WipeOnExit {
 public:
  explicit WipeOnExit(T& value) noexcept : value_(value) {}
  WipeOnExit(const WipeOnExit&) = delete;
  WipeOnExit& operator=(const WipeOnExit&) = delete;
  ~WipeOnExit() { wipe(&value_, sizeof(T)); }

 private:
  T& value_;
};

// a * 2^-16 mod q, for |a| < q * 2^15; the result is in (-q, q). Inline: the NTT's inner loops
// are made of these.
inline int16_t montgomery_reduce(int32_t a) noexcept {
  constexpr int16_t kQInverse = -3327;  // q^-1 mod 2^16, as a signed value
  static_assert(((int32_t{kQ} * kQInverse) & 0xffff) == 1);
  // t = a * q^-1 mod 2^16, so a - t * q is divisible by 2^16.
  const auto t = static_cast<int16_t>(static_cast<int16_t>(a) * kQInverse);
  return static_cast<int16_t>((a - int32_t{t} * kQ) >> 16);
}

// a mod q for any int16_t, the result in [-(q-1)/2, (q-1)/2].
inline int16_t barrett_reduce(int16_t a) noexcept {
  constexpr int32_t kBarrett = ((1 << 26) + kQ / 2) / kQ;  // round(2^26 / q)
  const int32_t quotient = (kBarrett * a + (1 << 25)) >> 26;
  return static_cast<int16_t>(a - quotient * kQ);
}

// Compress_d(x) = round(2^d / q * x) mod 2^d for x in [0, q) and 1 <= d <= 11, by a multiply and a
// shift rather than a division, whose time could depend on x.
uint16_t compress(uint16_t x, unsigned d) noexcept;
// Decompress_d(y) = round(q / 2^d * y).
uint16_t decompress(uint16_t y, unsigned d) noexcept;

// Forward NTT: input |c| < q, output Barrett-reduced.
void ntt(Poly& p) noexcept;
// Inverse NTT of a product from multiply_accumulate: input |c| < q, output |c| < q, and the
// 2^-16 left by the Montgomery products cancelled.
void inverse_ntt(Poly& p) noexcept;
// out = sum over i of a[i] * b[i] in the NTT domain, times 2^-16. Inputs |c| < q; output |c| < q.
// The three products are added before one reduction, which the input bound keeps in range.
void multiply_accumulate(Poly& out, const PolyVec& a, const PolyVec& b) noexcept;
// p * 2^16 mod q, undoing the 2^-16 of multiply_accumulate without an inverse NTT.
void to_montgomery(Poly& p) noexcept;

void add(Poly& p, const Poly& other) noexcept;
void subtract(Poly& p, const Poly& other) noexcept;  // p = p - other
void reduce(Poly& p) noexcept;                       // Barrett-reduce every coefficient

// ByteEncode_12 of p reduced into [0, q); any int16_t coefficients are accepted.
void encode_12(std::span<uint8_t, kPolyBytes> out, const Poly& p) noexcept;
// ByteDecode_12, each coefficient taken mod q as FIPS 203 defines it. Returns false when an encoded
// value was q or more, which is what the encapsulation-key modulus check looks for.
bool decode_12(Poly& p, std::span<const uint8_t, kPolyBytes> in) noexcept;

// ByteEncode_du(Compress_du(p)) and Decompress_du(ByteDecode_du(in)) for the ciphertext's u part;
// likewise with dv for its v part. Encoding accepts any int16_t coefficients.
void compress_u(std::span<uint8_t, kPolyCompressedUBytes> out, const Poly& p) noexcept;
void decompress_u(Poly& p, std::span<const uint8_t, kPolyCompressedUBytes> in) noexcept;
void compress_v(std::span<uint8_t, kPolyCompressedVBytes> out, const Poly& p) noexcept;
void decompress_v(Poly& p, std::span<const uint8_t, kPolyCompressedVBytes> in) noexcept;

// Decompress_1(ByteDecode_1(m)) and ByteEncode_1(Compress_1(p)): the message and back.
void from_message(Poly& p, std::span<const uint8_t, kSymBytes> message) noexcept;
void to_message(std::span<uint8_t, kSymBytes> message, const Poly& p) noexcept;

// SampleNTT(rho || x || y): a uniform polynomial in the NTT domain, coefficients in [0, q).
// Rejection sampling takes a time that depends on rho, which is public.
void sample_ntt(Poly& p, std::span<const uint8_t, kSymBytes> rho, uint8_t x, uint8_t y) noexcept;
// SamplePolyCBD_2(PRF_2(sigma, nonce)): coefficients in [-2, 2].
void sample_cbd2(Poly& p, std::span<const uint8_t, kSymBytes> sigma, uint8_t nonce) noexcept;

}  // namespace corvane::crypto::mlkem768::detail
