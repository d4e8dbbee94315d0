#pragma once

#include <cstdint>
#include <vector>

#include "crypto/bytes.h"
#include "crypto/secret_bytes.h"
#include "mls/error.h"
#include "mls/messages/credential.h"
#include "mls/messages/extensions.h"
#include "mls/messages/key_package.h"
#include "mls/messages/leaf_node.h"
#include "mls/schedule/suite.h"

// Building this client's key packages (RFC 9420 section 10): fresh HPKE key pairs for the init key
// and the leaf's encryption key, the leaf node and the key package each signed with the client's
// signature key.
namespace corvane::mls {

// The capabilities this client advertises: protocol version mls10; the cipher suites 0x0001,
// 0x0002, 0x0003, 0x004D, 0x0042, 0x0906, 0x004E, 0x004F, 0x0050, 0x0052, 0x0051, 0x0907 and
// 0xF042 in that order (the list its peers advertise too); the basic credential type; no extension
// or proposal types beyond the default ones, which are never listed.
Capabilities default_capabilities();

// The lifetime this client gives a key package made at `now` (seconds since the Unix epoch): from
// an hour before, so that a peer whose clock lags still accepts it, to 84 days after.
inline constexpr uint64_t kKeyPackageValidBefore = 60 * 60;
inline constexpr uint64_t kKeyPackageValidAfter = 84 * 24 * 60 * 60;
Lifetime key_package_lifetime(uint64_t now);

struct KeyPackageOptions {
  Credential credential;
  Lifetime lifetime;
  Capabilities capabilities = default_capabilities();
  std::vector<Extension> leaf_extensions;
  std::vector<Extension> extensions;
};

// A key package and the private keys its owner keeps until a Welcome uses it.
struct KeyPackageBundle {
  KeyPackage key_package;
  SecretBytes init_private_key;
  SecretBytes encryption_private_key;
};

// Builds a key package for `suite`, signed with the signing key (from a 32-byte Ed25519 seed),
// whose public key becomes the leaf's signature key. Refuses to build one that peers would reject: capabilities
// without mls10, the suite or the credential's type, extensions listed twice or not listed in the
// capabilities, or a lifetime that ends before it begins.
Result<KeyPackageBundle> build_key_package(const SuiteProvider& suite, const SigningKey& signer,
                                           KeyPackageOptions options);

}  // namespace corvane::mls
