/*
 * Generates keys, encrypts and decrypts on fixed-size buffers. All randomness is expanded from the
 * 32-byte inputs, so equal inputs give equal outputs, and decapsulate relies on this when it
 * encrypts the recovered message again to compare ciphertexts. The matrix is rebuilt from rho one
 * row or column at a time. Products are formed in the NTT domain, while pke_encrypt adds its noise
 * and message after the inverse transform.
 */
#include "crypto/mlkem_pke.h"

#include <algorithm>

#include "crypto/keccak.h"

namespace corvane::crypto::mlkem768::detail {
namespace {

constexpr size_t kCompressedUSize = kK * kPolyCompressedUBytes;  // 960

static_assert(kEncapsulationKeySize == kPolyVecBytes + kSymBytes);
static_assert(kCiphertextSize == kCompressedUSize + kPolyCompressedVBytes);

// The i-th encoded polynomial of an encoded vector.
template <class Byte, size_t Extent>
std::span<Byte, kPolyBytes> poly_bytes(std::span<Byte, Extent> bytes, size_t i) {
  return bytes.subspan(i * kPolyBytes).template first<kPolyBytes>();
}

auto index_byte(size_t i) { return static_cast<uint8_t>(i); }

}  // namespace

void pke_generate(std::span<const uint8_t, kSymBytes> d, std::span<uint8_t, kEncapsulationKeySize> ek,
                  std::span<uint8_t, kPolyVecBytes> dk) noexcept {
  // (rho, sigma) = G(d || k); the final standard appends k to keep the parameter sets' keys apart.
  std::array<uint8_t, 2 * kSymBytes> rho_sigma;
  // Each guard is declared after the data it wipes, so it is destroyed first and runs while that
  // data still exists.
  const WipeOnExit wipe_rho_sigma(rho_sigma);
  Sha3_512 g;
  g.absorb(d);
  const uint8_t rank = kK;
  g.absorb(std::span(&rank, 1));
  g.finish(rho_sigma);
  const auto rho = std::span<const uint8_t>(rho_sigma).first<kSymBytes>();
  const auto sigma = std::span<const uint8_t>(rho_sigma).last<kSymBytes>();

  PolyVec s;
  PolyVec e;
  const WipeOnExit wipe_s(s);
  const WipeOnExit wipe_e(e);
  for (size_t i = 0; i < kK; ++i) sample_cbd2(s[i], sigma, index_byte(i));
  // Nonces 3 to 5 follow the 0 to 2 used for s; sharing one would make that polynomial of e equal
  // to one of s.
  for (size_t i = 0; i < kK; ++i) sample_cbd2(e[i], sigma, index_byte(kK + i));
  for (size_t i = 0; i < kK; ++i) {
    ntt(s[i]);
    ntt(e[i]);
  }

  // t-hat = A-hat s-hat + e-hat, one row of A-hat at a time; A-hat[i][j] = SampleNTT(rho || j || i).
  for (size_t i = 0; i < kK; ++i) {
    PolyVec row;
    for (size_t j = 0; j < kK; ++j) sample_ntt(row[j], rho, index_byte(j), index_byte(i));
    Poly t;
    multiply_accumulate(t, row, s);
    // The product still carries 2^-16 and e-hat does not, so the factor must go before the two are
    // added.
    to_montgomery(t);
    add(t, e[i]);
    encode_12(poly_bytes(ek, i), t);
    encode_12(poly_bytes(dk, i), s[i]);
  }
  std::copy(rho.begin(), rho.end(), ek.begin() + kPolyVecBytes);
}

void pke_encrypt(std::span<uint8_t, kCiphertextSize> ciphertext, std::span<const uint8_t, kEncapsulationKeySize> ek,
                 std::span<const uint8_t, kSymBytes> message, std::span<const uint8_t, kSymBytes> randomness) noexcept {
  PolyVec t;
  // The range result goes unused here; the decoded values are in [0, q) either way, as
  // multiply_accumulate needs.
  for (size_t i = 0; i < kK; ++i) decode_12(t[i], poly_bytes(ek, i));
  const auto rho = ek.last<kSymBytes>();

  PolyVec y;
  PolyVec e1;
  Poly e2;
  const WipeOnExit wipe_y(y);
  const WipeOnExit wipe_e1(e1);
  const WipeOnExit wipe_e2(e2);
  for (size_t i = 0; i < kK; ++i) sample_cbd2(y[i], randomness, index_byte(i));
  for (size_t i = 0; i < kK; ++i) sample_cbd2(e1[i], randomness, index_byte(kK + i));
  sample_cbd2(e2, randomness, index_byte(2 * kK));
  // Only y is transformed: e1 and e2 are added after the inverse NTT.
  for (auto& p : y) ntt(p);

  // u = NTT^-1(A-hat^T y-hat) + e1, where A-hat^T[i][j] = A-hat[j][i] = SampleNTT(rho || i || j).
  Poly u;
  const WipeOnExit wipe_u(u);
  for (size_t i = 0; i < kK; ++i) {
    PolyVec column;
    for (size_t j = 0; j < kK; ++j) sample_ntt(column[j], rho, index_byte(i), index_byte(j));
    multiply_accumulate(u, column, y);
    // This also cancels the 2^-16 of the product, so no to_montgomery is needed as in
    // pke_generate.
    inverse_ntt(u);
    add(u, e1[i]);
    compress_u(ciphertext.subspan(i * kPolyCompressedUBytes).first<kPolyCompressedUBytes>(), u);
  }

  // v = NTT^-1(t-hat^T y-hat) + e2 + Decompress_1(m)
  Poly v;
  Poly mu;
  const WipeOnExit wipe_v(v);
  const WipeOnExit wipe_mu(mu);
  multiply_accumulate(v, t, y);
  inverse_ntt(v);
  add(v, e2);
  from_message(mu, message);
  // The sum stays below q + 2 + 1665 in magnitude, which fits int16_t, and compress_v does the
  // reduction.
  add(v, mu);
  compress_v(ciphertext.last<kPolyCompressedVBytes>(), v);
}

void pke_decrypt(std::span<uint8_t, kSymBytes> message, std::span<const uint8_t, kPolyVecBytes> dk,
                 std::span<const uint8_t, kCiphertextSize> ciphertext) noexcept {
  PolyVec u;
  for (size_t i = 0; i < kK; ++i) {
    decompress_u(u[i], ciphertext.subspan(i * kPolyCompressedUBytes).first<kPolyCompressedUBytes>());
    ntt(u[i]);
  }

  PolyVec s;
  Poly w;
  Poly v;
  const WipeOnExit wipe_s(s);
  const WipeOnExit wipe_w(w);
  const WipeOnExit wipe_v(v);
  for (size_t i = 0; i < kK; ++i) decode_12(s[i], poly_bytes(dk, i));

  // w = v - NTT^-1(s-hat^T NTT(u))
  multiply_accumulate(w, s, u);
  inverse_ntt(w);
  decompress_v(v, ciphertext.last<kPolyCompressedVBytes>());
  subtract(v, w);
  // What remains is 0 or 1665 for each message bit plus noise, which to_message rounds away while
  // it is small; it also accepts the negative values the subtraction can leave.
  to_message(message, v);
}

}  // namespace corvane::crypto::mlkem768::detail
