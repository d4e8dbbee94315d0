/*
 * Translates cipher suite codes and saved names into the two suites a room can use. The name table
 * is wider than that choice: 0x0002 has a name, yet Suite::of refuses it and puts that name in the
 * error.
 */
#include "groupbase/suite.h"

#include <string>

#include "mls/codec/code_text.h"

namespace corvane::groupbase {
namespace {

struct NamedSuite {
  uint16_t code;
  std::string_view name;
};

// The registered suites, and the post-quantum ones that peers list in their capabilities.
constexpr NamedSuite kNames[] = {
    {0x0001, "MLS_128_DHKEMX25519_AES128GCM_SHA256_Ed25519"},
    {0x0002, "MLS_128_DHKEMP256_AES128GCM_SHA256_P256"},
    {0x0003, "MLS_128_DHKEMX25519_CHACHA20POLY1305_SHA256_Ed25519"},
    {0x0004, "MLS_256_DHKEMX448_AES256GCM_SHA512_Ed448"},
    {0x0005, "MLS_256_DHKEMP521_AES256GCM_SHA512_P521"},
    {0x0006, "MLS_256_DHKEMX448_CHACHA20POLY1305_SHA512_Ed448"},
    {0x0007, "MLS_256_DHKEMP384_AES256GCM_SHA384_P384"},
    {0x004D, "MLS_256_XWING_CHACHA20POLY1305_SHA256_Ed25519"},
    {0x004E, "MLS_128_MLKEM768X25519_AES256GCM_SHA384_Ed25519"},
};

}  // namespace

std::string cipher_suite_name(mls::CipherSuite cipher_suite) {
  const auto code = static_cast<uint16_t>(cipher_suite);
  for (const auto& named : kNames) {
    if (named.code == code) return std::string(named.name);
  }
  // A code without a table entry, such as 0x0042, falls through to its hex text.
  return mls::code_text(code);
}

Result<Suite> Suite::of(mls::CipherSuite cipher_suite) {
  // The codes are taken from Suite::cipher_suite(), so the mapping in both directions rests on
  // that one method.
  if (cipher_suite == Suite(Classic).cipher_suite()) return Suite(Classic);
  if (cipher_suite == Suite(PostQuantum).cipher_suite()) return Suite(PostQuantum);
  return std::unexpected(unsupported_ciphersuite(cipher_suite_name(cipher_suite)));
}

std::optional<Suite> Suite::from_name(std::string_view name) noexcept {
  // The match is exact and case-sensitive, and these strings must stay equal to what name()
  // returns, or saved rooms would no longer find their suite.
  if (name == "Classic") return Suite(Classic);
  if (name == "PostQuantum") return Suite(PostQuantum);
  return std::nullopt;
}

}  // namespace corvane::groupbase
