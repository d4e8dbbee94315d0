#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "groupbase/error.h"
#include "mls/types.h"

namespace corvane::groupbase {

// The two MLS cipher suites rooms run on:
//   Classic      0x0001 MLS_128_DHKEMX25519_AES128GCM_SHA256_Ed25519
//   PostQuantum  0x004E MLS_128_MLKEM768X25519_AES256GCM_SHA384_Ed25519
// Where a suite travels as a flag, true means PostQuantum.
class Suite {
 public:
  enum Value : uint8_t { Classic, PostQuantum };

  constexpr Suite(Value value) noexcept : value_(value) {}  // NOLINT(google-explicit-constructor)
  static constexpr Suite from_flag(bool post_quantum) noexcept { return post_quantum ? PostQuantum : Classic; }

  // The suite of a group's or key package's cipher suite; any other code fails with
  // "unsupported ciphersuite {name}".
  static Result<Suite> of(mls::CipherSuite cipher_suite);

  // Its name in saved room state: "Classic" or "PostQuantum".
  static std::optional<Suite> from_name(std::string_view name) noexcept;
  [[nodiscard]] constexpr std::string_view name() const noexcept {
    return value_ == PostQuantum ? "PostQuantum" : "Classic";
  }

  constexpr operator Value() const noexcept { return value_; }  // NOLINT(google-explicit-constructor)
  [[nodiscard]] constexpr bool post_quantum() const noexcept { return value_ == PostQuantum; }
  [[nodiscard]] constexpr mls::CipherSuite cipher_suite() const noexcept {
    return post_quantum() ? mls::CipherSuite::Mlkem768X25519Aes256GcmSha384Ed25519
                          : mls::CipherSuite::X25519Aes128GcmSha256Ed25519;
  }
  // The length of its epoch keys and room keys: an AES-128-GCM or AES-256-GCM key.
  [[nodiscard]] constexpr size_t key_size() const noexcept { return post_quantum() ? 32 : 16; }

 private:
  Value value_;
};

// The RFC 9420 registry name of a cipher suite code, as refusals show it; the code in hex
// ("0x0042") for one without a name.
std::string cipher_suite_name(mls::CipherSuite cipher_suite);

}  // namespace corvane::groupbase
