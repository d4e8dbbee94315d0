/*
 * Implements the Keccak permutation, the sponge around it and one-shot SHA-3 and SHAKE functions.
 * Input is XORed into the first rate_ bytes of the state, which is permuted each time they fill;
 * finalize adds the padding, and squeeze then reads output from the same bytes. One offset_ serves
 * both phases, as the write position and later the read position, so the order must be absorb,
 * finalize, squeeze. Lanes are 64-bit numbers whose lowest byte comes first.
 */
#include "crypto/keccak.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace corvane::crypto {
namespace {

constexpr int kRounds = 24;

// The round constants of FIPS 202 section 3.2.5, from its degree-8 LFSR rc(t).
constexpr bool rc_bit(int t) {
  // The register starts at 1 and repeats after 255 steps, so multiples of 255 give a one.
  if (t % 255 == 0) return true;
  unsigned r = 0x01;
  for (int i = 1; i <= t % 255; ++i) {
    r <<= 1;
    // The constant includes bit 8, so the XOR also brings the register back to eight bits. At t =
    // 8 it goes from 0x100 to 0x71, whose low bit makes rc(8) one.
    if ((r & 0x100) != 0) r ^= 0x171;  // x^8 + x^6 + x^5 + x^4 + 1
  }
  return (r & 1) != 0;
}

constexpr std::array<uint64_t, kRounds> make_round_constants() {
  std::array<uint64_t, kRounds> constants{};
  for (int round = 0; round < kRounds; ++round) {
    for (int j = 0; j <= 6; ++j) {
      // Only bits 0, 1, 3, 7, 15, 31 and 63 can be set, each by the next output of the register.
      // Round 1 uses t = 7 to 13, where 8, 10 and 11 give ones at j = 1, 3 and 4: bits 1, 7 and
      // 15, or 0x8082.
      if (rc_bit(j + 7 * round)) constants[static_cast<size_t>(round)] |= uint64_t{1} << ((1 << j) - 1);
    }
  }
  return constants;
}

constexpr auto kRoundConstants = make_round_constants();
// Checks the generator at compile time against the first and last constants.
static_assert(kRoundConstants[0] == 0x0000000000000001 && kRoundConstants[23] == 0x8000000080008008);

constexpr uint64_t rotl(uint64_t v, int n) { return std::rotl(v, n); }

uint64_t load_le64(const uint8_t* p) noexcept {
  uint64_t v;
  // Copying avoids an unaligned read, as the input may start at any address.
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) v = std::byteswap(v);
  return v;
}

}  // namespace

// The lanes live in locals named a{x}{y} for the whole permutation so that the compiler can keep
// them in registers; the steps are written out rather than looped for the same reason.
void keccak_f1600(KeccakState& state) noexcept {
  // Lane (x, y) is state[x + 5 * y], so a21 is state[7]. The store at the end must use the same
  // mapping.
  uint64_t a00 = state[0];
  uint64_t a10 = state[1];
  uint64_t a20 = state[2];
  uint64_t a30 = state[3];
  uint64_t a40 = state[4];
  uint64_t a01 = state[5];
  uint64_t a11 = state[6];
  uint64_t a21 = state[7];
  uint64_t a31 = state[8];
  uint64_t a41 = state[9];
  uint64_t a02 = state[10];
  uint64_t a12 = state[11];
  uint64_t a22 = state[12];
  uint64_t a32 = state[13];
  uint64_t a42 = state[14];
  uint64_t a03 = state[15];
  uint64_t a13 = state[16];
  uint64_t a23 = state[17];
  uint64_t a33 = state[18];
  uint64_t a43 = state[19];
  uint64_t a04 = state[20];
  uint64_t a14 = state[21];
  uint64_t a24 = state[22];
  uint64_t a34 = state[23];
  uint64_t a44 = state[24];

  for (size_t round = 0; round < kRoundConstants.size(); ++round) {
    // theta: each lane takes the parity of two neighbouring columns.
    const uint64_t c0 = a00 ^ a01 ^ a02 ^ a03 ^ a04;
    const uint64_t c1 = a10 ^ a11 ^ a12 ^ a13 ^ a14;
    const uint64_t c2 = a20 ^ a21 ^ a22 ^ a23 ^ a24;
    const uint64_t c3 = a30 ^ a31 ^ a32 ^ a33 ^ a34;
    const uint64_t c4 = a40 ^ a41 ^ a42 ^ a43 ^ a44;
    // Column x takes the parity of column x - 1 and that of column x + 1 rotated by one, counting
    // modulo 5. All five parities must be taken before any lane changes.
    const uint64_t d0 = c4 ^ rotl(c1, 1);
    const uint64_t d1 = c0 ^ rotl(c2, 1);
    const uint64_t d2 = c1 ^ rotl(c3, 1);
    const uint64_t d3 = c2 ^ rotl(c4, 1);
    const uint64_t d4 = c3 ^ rotl(c0, 1);
    // rho and pi: rotate each lane and move it to its new place, b{x}{y} at (x, y).
    const uint64_t b00 = a00 ^ d0;
    // The lane at (x, y) moves to (y, 2x + 3y mod 5): a11 goes to (1, 0), which is b10. The
    // separate b set keeps the old lanes readable until all have moved.
    const uint64_t b10 = rotl(a11 ^ d1, 44);
    const uint64_t b20 = rotl(a22 ^ d2, 43);
    const uint64_t b30 = rotl(a33 ^ d3, 21);
    const uint64_t b40 = rotl(a44 ^ d4, 14);
    const uint64_t b01 = rotl(a30 ^ d3, 28);
    const uint64_t b11 = rotl(a41 ^ d4, 20);
    const uint64_t b21 = rotl(a02 ^ d0, 3);
    const uint64_t b31 = rotl(a13 ^ d1, 45);
    const uint64_t b41 = rotl(a24 ^ d2, 61);
    const uint64_t b02 = rotl(a10 ^ d1, 1);
    const uint64_t b12 = rotl(a21 ^ d2, 6);
    const uint64_t b22 = rotl(a32 ^ d3, 25);
    const uint64_t b32 = rotl(a43 ^ d4, 8);
    const uint64_t b42 = rotl(a04 ^ d0, 18);
    const uint64_t b03 = rotl(a40 ^ d4, 27);
    const uint64_t b13 = rotl(a01 ^ d0, 36);
    const uint64_t b23 = rotl(a12 ^ d1, 10);
    const uint64_t b33 = rotl(a23 ^ d2, 15);
    const uint64_t b43 = rotl(a34 ^ d3, 56);
    const uint64_t b04 = rotl(a20 ^ d2, 62);
    const uint64_t b14 = rotl(a31 ^ d3, 55);
    const uint64_t b24 = rotl(a42 ^ d4, 39);
    const uint64_t b34 = rotl(a03 ^ d0, 41);
    const uint64_t b44 = rotl(a14 ^ d1, 2);
    // chi: the only non-linear step, row by row.
    a00 = b00 ^ (~b10 & b20);
    // Reads only b lanes, since a00 has already been overwritten and a30 and a40 still need the
    // old b00.
    a10 = b10 ^ (~b20 & b30);
    a20 = b20 ^ (~b30 & b40);
    a30 = b30 ^ (~b40 & b00);
    a40 = b40 ^ (~b00 & b10);
    a01 = b01 ^ (~b11 & b21);
    a11 = b11 ^ (~b21 & b31);
    a21 = b21 ^ (~b31 & b41);
    a31 = b31 ^ (~b41 & b01);
    a41 = b41 ^ (~b01 & b11);
    a02 = b02 ^ (~b12 & b22);
    a12 = b12 ^ (~b22 & b32);
    a22 = b22 ^ (~b32 & b42);
    a32 = b32 ^ (~b42 & b02);
    a42 = b42 ^ (~b02 & b12);
    a03 = b03 ^ (~b13 & b23);
    a13 = b13 ^ (~b23 & b33);
    a23 = b23 ^ (~b33 & b43);
    a33 = b33 ^ (~b43 & b03);
    a43 = b43 ^ (~b03 & b13);
    a04 = b04 ^ (~b14 & b24);
    a14 = b14 ^ (~b24 & b34);
    a24 = b24 ^ (~b34 & b44);
    a34 = b34 ^ (~b44 & b04);
    a44 = b44 ^ (~b04 & b14);
    // iota
    a00 ^= kRoundConstants[round];
  }

  state[0] = a00;
  state[1] = a10;
  state[2] = a20;
  state[3] = a30;
  state[4] = a40;
  state[5] = a01;
  state[6] = a11;
  state[7] = a21;
  state[8] = a31;
  state[9] = a41;
  state[10] = a02;
  state[11] = a12;
  state[12] = a22;
  state[13] = a32;
  state[14] = a42;
  state[15] = a03;
  state[16] = a13;
  state[17] = a23;
  state[18] = a33;
  state[19] = a43;
  state[20] = a04;
  state[21] = a14;
  state[22] = a24;
  state[23] = a34;
  state[24] = a44;
}

namespace detail {

void KeccakSponge::absorb(ByteView data) noexcept {
  while (!data.empty()) {
    // Takes no more than the room left in the block. With a rate of 136 and an offset of 130, a
    // 200-byte input first gives 6 bytes, then 136, then 58.
    const size_t take = std::min(rate_ - offset_, data.size());
    size_t i = 0;
    if (offset_ % 8 == 0) {
      // Whole lanes at a time, the common case of a block-aligned input.
      for (; i + 8 <= take; i += 8) state_[(offset_ + i) / 8] ^= load_le64(&data[i]);
    }
    // Handles the tail, or the whole piece when the offset is not on a lane boundary. Offset 130
    // falls in lane 16, shifted by 16 bits.
    for (; i < take; ++i) state_[(offset_ + i) / 8] ^= uint64_t{data[i]} << (8 * ((offset_ + i) % 8));
    offset_ += take;
    data = data.subspan(take);
    // Permuting as soon as the block is full keeps offset_ below rate_ between calls, so finalize
    // has room for the domain byte.
    if (offset_ == rate_) {
      keccak_f1600(state_);
      offset_ = 0;
    }
  }
}

void KeccakSponge::finalize() noexcept {
  // The domain byte follows the last input byte and the final 0x80 goes into the block's last
  // byte. XOR lets both share one byte when offset_ is rate_ - 1: a domain of 0x1f would leave
  // 0x9f there.
  state_[offset_ / 8] ^= uint64_t{domain_} << (8 * (offset_ % 8));
  state_[(rate_ - 1) / 8] ^= uint64_t{0x80} << (8 * ((rate_ - 1) % 8));
  keccak_f1600(state_);
  offset_ = 0;
}

void KeccakSponge::squeeze(std::span<uint8_t> out) noexcept {
  while (!out.empty()) {
    // Permutes only when more output is wanted, so a read that ends exactly at the block's edge
    // costs nothing extra. Later calls continue the stream: at a rate of 136, two reads of 100
    // bytes split the second into 36 and 64.
    if (offset_ == rate_) {
      keccak_f1600(state_);
      offset_ = 0;
    }
    const size_t take = std::min(rate_ - offset_, out.size());
    if constexpr (std::endian::native == std::endian::little) {
      // The lanes' memory already holds the output bytes in order.
      std::memcpy(out.data(), reinterpret_cast<const uint8_t*>(state_.data()) + offset_, take);
    } else {
      for (size_t i = 0; i < take; ++i)
        out[i] = static_cast<uint8_t>(state_[(offset_ + i) / 8] >> (8 * ((offset_ + i) % 8)));
    }
    offset_ += take;
    out = out.subspan(take);
  }
}

void KeccakSponge::reset() noexcept {
  // Wipes what earlier input left in the state. The rate and domain stay as they were.
  wipe(state_.data(), sizeof(state_));
  offset_ = 0;
}

}  // namespace detail

namespace {

template <class Hasher, size_t Size>
Bytes one_shot_digest(ByteView data) {
  Hasher hasher;
  hasher.absorb(data);
  Bytes out(Size);
  // The fixed-size span ties the buffer to the digest size at compile time, so Size must match
  // what the hasher writes.
  hasher.finish(std::span<uint8_t, Size>(out.data(), Size));
  return out;
}

// Returns secret bytes because the output may itself be a key, as with the X-Wing seed.
template <class Xof>
SecretBytes one_shot_xof(ByteView data, size_t out_len) {
  Xof xof;
  xof.absorb(data);
  SecretBytes out(out_len);
  xof.finalize().squeeze(out.span());
  return out;
}

}  // namespace

Bytes sha3_256(ByteView data) { return one_shot_digest<Sha3_256, kSha3_256Size>(data); }
Bytes sha3_512(ByteView data) { return one_shot_digest<Sha3_512, kSha3_512Size>(data); }
SecretBytes shake128(ByteView data, size_t out_len) { return one_shot_xof<Shake128>(data, out_len); }
SecretBytes shake256(ByteView data, size_t out_len) { return one_shot_xof<Shake256>(data, out_len); }

}  // namespace corvane::crypto
