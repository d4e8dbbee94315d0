/*
 * Turns polynomials into the byte strings of keys, ciphertexts and messages, and back. The packing
 * side sends each coefficient through to_canonical first, so callers need not reduce after adding
 * or subtracting; the unpacking side leaves values in [0, q). Bits are packed low end first.
 * Ciphertext parts and messages also lose precision through compress.
 */
#include "crypto/mlkem_poly.h"

namespace corvane::crypto::mlkem768::detail {
namespace {

// Any int16_t to its representative in [0, q), without a branch.
uint16_t to_canonical(int16_t x) noexcept {
  int16_t r = barrett_reduce(x);
  // The Barrett result may be negative, down to -1664; the shift spreads its sign into a mask that
  // adds q only then, so -1 becomes 3328.
  r = static_cast<int16_t>(r + ((r >> 15) & kQ));
  return static_cast<uint16_t>(r);
}

// x - q when x >= q, for x < 2q, without a branch.
int16_t subtract_q_if_needed(int32_t x) noexcept {
  int32_t r = x - kQ;
  r += (r >> 31) & kQ;
  return static_cast<int16_t>(r);
}

}  // namespace

uint16_t compress(uint16_t x, unsigned d) noexcept {
  // floor((x * 2^d + (q - 1) / 2) / q): rounding has no ties because q is odd. The reciprocal
  // ceil(2^33 / q) gives the exact quotient for every numerator below 2^23, which covers d <= 11.
  constexpr uint64_t kReciprocal = 2580335;
  const uint64_t numerator = (uint64_t{x} << d) + (kQ - 1) / 2;
  // The mask wraps results that round up to 2^d: with d = 10, x = 3328 gives the quotient 1024,
  // which becomes 0. The product needs 64 bits.
  return static_cast<uint16_t>(((numerator * kReciprocal) >> 33) & ((1u << d) - 1));
}

uint16_t decompress(uint16_t y, unsigned d) noexcept {
  // Adding half of 2^d rounds to nearest, so d must be at least 1: y = 1 with d = 4 gives 3337 >>
  // 4 = 208.
  return static_cast<uint16_t>((uint32_t{y} * kQ + (1u << (d - 1))) >> d);
}

void encode_12(std::span<uint8_t, kPolyBytes> out, const Poly& p) noexcept {
  for (size_t i = 0; i < kN / 2; ++i) {
    const uint16_t a = to_canonical(p.coeffs[2 * i]);
    const uint16_t b = to_canonical(p.coeffs[2 * i + 1]);
    out[3 * i] = static_cast<uint8_t>(a);
    // The middle byte is shared: a = 0x123 and b = 0x456 pack as 0x23, 0x61, 0x45.
    out[3 * i + 1] = static_cast<uint8_t>((a >> 8) | (b << 4));
    out[3 * i + 2] = static_cast<uint8_t>(b >> 4);
  }
}

bool decode_12(Poly& p, std::span<const uint8_t, kPolyBytes> in) noexcept {
  // Every value is checked, and none is branched on: the same routine decodes secret keys.
  int32_t out_of_range = 0;
  for (size_t i = 0; i < kN / 2; ++i) {
    const int32_t a = in[3 * i] | ((in[3 * i + 1] & 0x0f) << 8);
    const int32_t b = (in[3 * i + 1] >> 4) | (in[3 * i + 2] << 4);
    out_of_range |= (kQ - 1 - a) | (kQ - 1 - b);  // negative when a or b is q or more
    p.coeffs[2 * i] = subtract_q_if_needed(a);
    p.coeffs[2 * i + 1] = subtract_q_if_needed(b);
  }
  // One value out of range sets the sign bit and OR never clears it, so the result covers all 256
  // coefficients.
  return out_of_range >= 0;
}

void compress_u(std::span<uint8_t, kPolyCompressedUBytes> out, const Poly& p) noexcept {
  for (size_t i = 0; i < kN / 4; ++i) {
    std::array<uint16_t, 4> t;
    for (size_t j = 0; j < 4; ++j) t[j] = compress(to_canonical(p.coeffs[4 * i + j]), kDu);
    out[5 * i] = static_cast<uint8_t>(t[0]);
    out[5 * i + 1] = static_cast<uint8_t>((t[0] >> 8) | (t[1] << 2));
    out[5 * i + 2] = static_cast<uint8_t>((t[1] >> 6) | (t[2] << 4));
    out[5 * i + 3] = static_cast<uint8_t>((t[2] >> 4) | (t[3] << 6));
    out[5 * i + 4] = static_cast<uint8_t>(t[3] >> 2);
  }
}

void decompress_u(Poly& p, std::span<const uint8_t, kPolyCompressedUBytes> in) noexcept {
  for (size_t i = 0; i < kN / 4; ++i) {
    const uint8_t* b = &in[5 * i];
    const std::array<uint16_t, 4> t{
        static_cast<uint16_t>(b[0] | ((b[1] & 0x03) << 8)),
        static_cast<uint16_t>((b[1] >> 2) | ((b[2] & 0x0f) << 6)),
        static_cast<uint16_t>((b[2] >> 4) | ((b[3] & 0x3f) << 4)),
        static_cast<uint16_t>((b[3] >> 6) | (b[4] << 2)),
    };
    for (size_t j = 0; j < 4; ++j) p.coeffs[4 * i + j] = static_cast<int16_t>(decompress(t[j], kDu));
  }
}

void compress_v(std::span<uint8_t, kPolyCompressedVBytes> out, const Poly& p) noexcept {
  for (size_t i = 0; i < kN / 2; ++i) {
    const uint16_t a = compress(to_canonical(p.coeffs[2 * i]), kDv);
    const uint16_t b = compress(to_canonical(p.coeffs[2 * i + 1]), kDv);
    out[i] = static_cast<uint8_t>(a | (b << 4));
  }
}

void decompress_v(Poly& p, std::span<const uint8_t, kPolyCompressedVBytes> in) noexcept {
  for (size_t i = 0; i < kN / 2; ++i) {
    p.coeffs[2 * i] = static_cast<int16_t>(decompress(static_cast<uint16_t>(in[i] & 0x0f), kDv));
    p.coeffs[2 * i + 1] = static_cast<int16_t>(decompress(static_cast<uint16_t>(in[i] >> 4), kDv));
  }
}

void from_message(Poly& p, std::span<const uint8_t, kSymBytes> message) noexcept {
  constexpr int16_t kHalfQ = (kQ + 1) / 2;  // Decompress_1(1) = round(q / 2)
  for (size_t i = 0; i < kN; ++i) {
    const auto bit = static_cast<int16_t>((message[i / 8] >> (i % 8)) & 1);
    // -bit is all ones or zero, so a set bit yields 1665 and a clear one 0 without a branch on the
    // message.
    p.coeffs[i] = static_cast<int16_t>(-bit & kHalfQ);
  }
}

void to_message(std::span<uint8_t, kSymBytes> message, const Poly& p) noexcept {
  for (size_t i = 0; i < kSymBytes; ++i) {
    uint32_t byte = 0;
    // Compression to one bit gives 1 for 833 to 2496 and 0 elsewhere, so noise of up to 831 either
    // way around 0 or 1665 still decodes to the bit that was sent.
    for (size_t j = 0; j < 8; ++j) byte |= uint32_t{compress(to_canonical(p.coeffs[8 * i + j]), 1)} << j;
    message[i] = static_cast<uint8_t>(byte);
  }
}

}  // namespace corvane::crypto::mlkem768::detail
