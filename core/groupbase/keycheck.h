#pragma once

#include <cstddef>

#include "crypto/bytes.h"
#include "groupbase/suite.h"
#include "mls/messages/key_package.h"
#include "mls/messages/ratchet_tree.h"

// Every HPKE public key that enters a room must have the exact length of the room's suite: 32
// bytes (X25519) on the classic suite, 1,216 bytes (X-Wing) on the post-quantum one. The MLS
// layer accepts any key its suite can decode; these checks keep a member from planting a key of
// the other kind, which would make the room's Welcomes and paths unusable for everyone.
//
// The length measured is the number of key bytes, which is what the length prefix of the key's
// HPKEPublicKey vector says. The callers turn a failed check into their own error.
namespace corvane::groupbase {

inline constexpr size_t kClassicHpkeKeySize = 32;
inline constexpr size_t kPostQuantumHpkeKeySize = 1216;

[[nodiscard]] constexpr size_t hpke_key_size(Suite suite) noexcept {
  return suite.post_quantum() ? kPostQuantumHpkeKeySize : kClassicHpkeKeySize;
}

// A leaf node's encryption key.
[[nodiscard]] bool leaf_ok(crypto::ByteView encryption_key, Suite suite) noexcept;

// A key package's init key, then its leaf node's encryption key.
[[nodiscard]] bool key_package_ok(const mls::KeyPackage& key_package, Suite suite) noexcept;

// The group's own tree: every present leaf, then every present parent. Blank nodes, and so an
// empty tree, pass.
[[nodiscard]] bool tree_ok(const mls::RatchetTreeNodes& tree, Suite suite) noexcept;

// A tree handed in with a GroupInfo or Welcome: every present node in tree order.
[[nodiscard]] bool tree_in_ok(const mls::RatchetTreeNodes& tree, Suite suite) noexcept;

}  // namespace corvane::groupbase
