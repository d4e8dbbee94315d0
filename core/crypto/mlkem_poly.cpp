#include "crypto/mlkem_poly.h"

#include "crypto/keccak.h"
#include "crypto/secret_bytes.h"

namespace corvane::crypto::mlkem768::detail {
namespace {

constexpr int32_t kQ32 = kQ;

// Modular arithmetic for building the tables at compile time.
constexpr int32_t power_mod(int32_t base, int32_t exponent) {
  int64_t result = 1;
  int64_t b = base % kQ32;
  for (; exponent > 0; exponent >>= 1) {
    if ((exponent & 1) != 0) result = result * b % kQ32;
    b = b * b % kQ32;
  }
  return static_cast<int32_t>(result);
}

constexpr int32_t kMontgomery = power_mod(2, 16);  // R = 2^16 mod q

// x * R mod q in (-q/2, q/2]: the form fqmul expects its constant factor in.
constexpr int16_t to_montgomery_form(int32_t x) {
  int32_t r = static_cast<int32_t>(int64_t{x} * kMontgomery % kQ32);
  if (r > kQ32 / 2) r -= kQ32;
  return static_cast<int16_t>(r);
}

constexpr int32_t bit_reverse7(int32_t i) {
  int32_t r = 0;
  for (int b = 0; b < 7; ++b) r |= ((i >> b) & 1) << (6 - b);
  return r;
}

constexpr int32_t kZeta = 17;  // a primitive 256th root of unity mod q

// zeta^BitRev7(i), the butterfly factors of the NTT (FIPS 203 Algorithms 9 and 10).
constexpr std::array<int16_t, 128> make_zetas() {
  std::array<int16_t, 128> zetas{};
  for (int32_t i = 0; i < 128; ++i)
    zetas[static_cast<size_t>(i)] = to_montgomery_form(power_mod(kZeta, bit_reverse7(i)));
  return zetas;
}

// zeta^(2 BitRev7(i) + 1), the moduli X^2 - gamma of the base-case products (Algorithm 11).
constexpr std::array<int16_t, 128> make_gammas() {
  std::array<int16_t, 128> gammas{};
  for (int32_t i = 0; i < 128; ++i)
    gammas[static_cast<size_t>(i)] = to_montgomery_form(power_mod(kZeta, 2 * bit_reverse7(i) + 1));
  return gammas;
}

constexpr auto kZetas = make_zetas();
constexpr auto kGammas = make_gammas();

// R / 128 in Montgomery form (R^2 / 128 mod q): fqmul by it scales the inverse NTT by 1/128 and
// cancels the R^-1 that the Montgomery products left.
constexpr int16_t kInverseNttScale =
    to_montgomery_form(static_cast<int32_t>(int64_t{kMontgomery} * power_mod(128, kQ32 - 2) % kQ32));
// R in Montgomery form (R^2 mod q): fqmul by it multiplies by R.
constexpr int16_t kMontgomerySquared = to_montgomery_form(kMontgomery);
static_assert(kInverseNttScale == 1441 && kMontgomerySquared == 1353);

// a * b * 2^-16 mod q in (-q, q), for |a * b| < q * 2^15: montgomery_reduce(a * b) written with
// 16-bit halves only. With a * b = hi * 2^16 + lo and t = lo * q^-1 mod 2^16, the low halves of
// a * b and t * q agree, so (a * b - t * q) / 2^16 is hi minus the high half of t * q. The form
// lets the compiler keep eight lanes per vector register instead of widening to 32 bits.
inline int16_t fqmul(int16_t a, int16_t b) noexcept {
  constexpr int16_t kQInverse = -3327;  // q^-1 mod 2^16
  const int32_t product = int32_t{a} * b;
  const auto low = static_cast<int16_t>(product);
  const auto high = static_cast<int16_t>(product >> 16);
  const auto t = static_cast<int16_t>(low * kQInverse);
  return static_cast<int16_t>(high - static_cast<int16_t>((int32_t{t} * kQ32) >> 16));
}

// One layer of the NTT's butterflies on blocks of 2 * Len coefficients. Len is a template argument
// and the two halves of a block are addressed separately so that each inner loop has a fixed trip
// count over two obviously disjoint ranges, which the compiler vectorises even at -O2.
template <size_t Len>
void ntt_layer(std::array<int16_t, kN>& c, size_t& k) noexcept {
  for (size_t start = 0; start < kN; start += 2 * Len) {
    const int16_t zeta = kZetas[k++];
    int16_t* low = &c[start];
    int16_t* high = &c[start + Len];
    for (size_t j = 0; j < Len; ++j) {
      const int16_t t = fqmul(zeta, high[j]);
      high[j] = static_cast<int16_t>(low[j] - t);
      low[j] = static_cast<int16_t>(low[j] + t);
    }
  }
}

template <size_t Len>
void inverse_ntt_layer(std::array<int16_t, kN>& c, size_t& k) noexcept {
  for (size_t start = 0; start < kN; start += 2 * Len) {
    const int16_t zeta = kZetas[k--];
    int16_t* low = &c[start];
    int16_t* high = &c[start + Len];
    for (size_t j = 0; j < Len; ++j) {
      const int16_t t = low[j];
      low[j] = barrett_reduce(static_cast<int16_t>(t + high[j]));
      high[j] = fqmul(zeta, static_cast<int16_t>(high[j] - t));
    }
  }
}

}  // namespace

// FIPS 203 Algorithm 9. Each layer adds less than q to the magnitude, so inputs below q stay
// below 8q, well inside int16_t, and one reduction at the end suffices.
void ntt(Poly& p) noexcept {
  size_t k = 1;
  ntt_layer<128>(p.coeffs, k);
  ntt_layer<64>(p.coeffs, k);
  ntt_layer<32>(p.coeffs, k);
  ntt_layer<16>(p.coeffs, k);
  ntt_layer<8>(p.coeffs, k);
  ntt_layer<4>(p.coeffs, k);
  ntt_layer<2>(p.coeffs, k);
  reduce(p);
}

// FIPS 203 Algorithm 10, with its final multiplication by 128^-1 merged into the Montgomery
// correction.
void inverse_ntt(Poly& p) noexcept {
  size_t k = 127;
  inverse_ntt_layer<2>(p.coeffs, k);
  inverse_ntt_layer<4>(p.coeffs, k);
  inverse_ntt_layer<8>(p.coeffs, k);
  inverse_ntt_layer<16>(p.coeffs, k);
  inverse_ntt_layer<32>(p.coeffs, k);
  inverse_ntt_layer<64>(p.coeffs, k);
  inverse_ntt_layer<128>(p.coeffs, k);
  for (auto& x : p.coeffs) x = fqmul(x, kInverseNttScale);
}

void multiply_accumulate(Poly& out, const PolyVec& a, const PolyVec& b) noexcept {
  for (size_t i = 0; i < kN / 2; ++i) {
    const int32_t gamma = kGammas[i];
    int32_t even = 0;
    int32_t odd = 0;
    for (size_t v = 0; v < kK; ++v) {
      const int32_t a0 = a[v].coeffs[2 * i];
      const int32_t a1 = a[v].coeffs[2 * i + 1];
      const int32_t b0 = b[v].coeffs[2 * i];
      const int32_t b1 = b[v].coeffs[2 * i + 1];
      even += a0 * b0 + int32_t{montgomery_reduce(a1 * b1)} * gamma;
      odd += a0 * b1 + a1 * b0;
    }
    out.coeffs[2 * i] = montgomery_reduce(even);
    out.coeffs[2 * i + 1] = montgomery_reduce(odd);
  }
}

void to_montgomery(Poly& p) noexcept {
  for (auto& x : p.coeffs) x = fqmul(x, kMontgomerySquared);
}

void add(Poly& p, const Poly& other) noexcept {
  for (size_t i = 0; i < kN; ++i) p.coeffs[i] = static_cast<int16_t>(p.coeffs[i] + other.coeffs[i]);
}

void subtract(Poly& p, const Poly& other) noexcept {
  for (size_t i = 0; i < kN; ++i) p.coeffs[i] = static_cast<int16_t>(p.coeffs[i] - other.coeffs[i]);
}

void reduce(Poly& p) noexcept {
  for (auto& x : p.coeffs) x = barrett_reduce(x);
}

void sample_ntt(Poly& p, std::span<const uint8_t, kSymBytes> rho, uint8_t x, uint8_t y) noexcept {
  Shake128 xof;
  xof.absorb(rho);
  const std::array<uint8_t, 2> indices{x, y};
  xof.absorb(indices);
  ShakeReader stream = xof.finalize();

  // Three blocks give the 256 coefficients most of the time; more come one block at a time. A
  // block is a multiple of three bytes, so no candidate straddles two reads.
  static_assert(kShake128Rate % 3 == 0);
  std::array<uint8_t, 3 * kShake128Rate> buffer;
  stream.squeeze(buffer);
  size_t available = buffer.size();
  size_t position = 0;
  size_t count = 0;
  while (count < kN) {
    if (position == available) {
      stream.squeeze(std::span(buffer).first<kShake128Rate>());
      available = kShake128Rate;
      position = 0;
    }
    const uint8_t* b = &buffer[position];
    position += 3;
    const auto d1 = static_cast<uint16_t>(b[0] | ((b[1] & 0x0f) << 8));
    const auto d2 = static_cast<uint16_t>((b[1] >> 4) | (b[2] << 4));
    if (d1 < kQ) p.coeffs[count++] = static_cast<int16_t>(d1);
    if (d2 < kQ && count < kN) p.coeffs[count++] = static_cast<int16_t>(d2);
  }
}

void sample_cbd2(Poly& p, std::span<const uint8_t, kSymBytes> sigma, uint8_t nonce) noexcept {
  constexpr size_t kEta = 2;
  std::array<uint8_t, 64 * kEta> bytes;
  Shake256 prf;
  prf.absorb(sigma);
  prf.absorb(std::span(&nonce, 1));
  prf.finalize().squeeze(bytes);

  // Each coefficient is (b0 + b1) - (b2 + b3) over four consecutive bits: add the bits in pairs
  // across a whole word first.
  for (size_t i = 0; i < kN / 8; ++i) {
    const uint32_t word = uint32_t{bytes[4 * i]} | uint32_t{bytes[4 * i + 1]} << 8 | uint32_t{bytes[4 * i + 2]} << 16 |
                          uint32_t{bytes[4 * i + 3]} << 24;
    const uint32_t pair_sums = (word & 0x55555555u) + ((word >> 1) & 0x55555555u);
    for (size_t j = 0; j < 8; ++j) {
      const auto first = static_cast<int16_t>((pair_sums >> (4 * j)) & 3);
      const auto second = static_cast<int16_t>((pair_sums >> (4 * j + 2)) & 3);
      p.coeffs[8 * i + j] = static_cast<int16_t>(first - second);
    }
  }
  wipe(bytes.data(), bytes.size());
}

}  // namespace corvane::crypto::mlkem768::detail
