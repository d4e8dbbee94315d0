#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "crypto/bytes.h"
#include "crypto/secret_bytes.h"

// Keccak-f[1600] and the FIPS 202 functions built on it: SHA3-256, SHA3-512, SHAKE128, SHAKE256.
// The sponge states may hold secrets (ML-KEM seeds and keys pass through them), so every state is
// wiped when it is released.
namespace corvane::crypto {

inline constexpr size_t kSha3_256Size = 32;
inline constexpr size_t kSha3_512Size = 64;
inline constexpr size_t kShake128Rate = 168;
inline constexpr size_t kShake256Rate = 136;

using KeccakState = std::array<uint64_t, 25>;

// The 24-round permutation on 25 little-endian lanes, lane (x, y) at index x + 5y.
void keccak_f1600(KeccakState& state) noexcept;

namespace detail {

// A sponge of a given rate (in bytes) and domain-separation suffix: absorb any number of times,
// finalize() once, then squeeze any number of times (squeezing n bytes and then m bytes gives the
// same bytes as squeezing n + m at once). Absorbing after finalize() is a misuse that the public
// wrappers below make impossible, so use those.
class KeccakSponge {
 public:
  KeccakSponge(size_t rate, uint8_t domain) noexcept : rate_(rate), domain_(domain) {}
  KeccakSponge(const KeccakSponge&) = default;
  KeccakSponge& operator=(const KeccakSponge&) = default;
  ~KeccakSponge() { wipe(state_.data(), sizeof(state_)); }

  void absorb(ByteView data) noexcept;
  void finalize() noexcept;
  void squeeze(std::span<uint8_t> out) noexcept;
  // Back to the empty input, the old state wiped.
  void reset() noexcept;

 private:
  KeccakState state_{};
  size_t rate_;
  size_t offset_ = 0;  // bytes absorbed into, or squeezed from, the current block
  uint8_t domain_;
};

}  // namespace detail

// The output stream of a finished SHAKE computation; squeeze as often as needed.
class ShakeReader {
 public:
  explicit ShakeReader(const detail::KeccakSponge& finished) noexcept : sponge_(finished) {}
  void squeeze(std::span<uint8_t> out) noexcept { sponge_.squeeze(out); }

 private:
  detail::KeccakSponge sponge_;
};

// Incremental SHAKE. finalize() hands back the output stream and starts this object afresh, so
// input can never be added to a computation that has already produced output.
template <size_t Rate>
class Shake {
 public:
  Shake() noexcept = default;
  void absorb(ByteView data) noexcept { sponge_.absorb(data); }
  [[nodiscard]] ShakeReader finalize() noexcept {
    sponge_.finalize();
    ShakeReader reader(sponge_);
    sponge_.reset();
    return reader;
  }

 private:
  static constexpr uint8_t kShakeDomain = 0x1f;
  detail::KeccakSponge sponge_{Rate, kShakeDomain};
};

using Shake128 = Shake<kShake128Rate>;
using Shake256 = Shake<kShake256Rate>;

// Incremental SHA3 with a fixed output of Size bytes (the capacity is twice that, so the rate is
// 200 - 2 * Size bytes). finish() writes the digest and starts afresh.
template <size_t Size>
class Sha3 {
 public:
  Sha3() noexcept = default;
  void absorb(ByteView data) noexcept { sponge_.absorb(data); }
  void finish(std::span<uint8_t, Size> out) noexcept {
    sponge_.finalize();
    sponge_.squeeze(out);
    sponge_.reset();
  }

 private:
  static constexpr uint8_t kSha3Domain = 0x06;
  detail::KeccakSponge sponge_{200 - 2 * Size, kSha3Domain};
};

using Sha3_256 = Sha3<kSha3_256Size>;
using Sha3_512 = Sha3<kSha3_512Size>;

// One-shot forms. The digests are plain Bytes; SHAKE256 output is often key material, so it
// comes back as SecretBytes.
Bytes sha3_256(ByteView data);
Bytes sha3_512(ByteView data);
SecretBytes shake128(ByteView data, size_t out_len);
SecretBytes shake256(ByteView data, size_t out_len);

}  // namespace corvane::crypto
