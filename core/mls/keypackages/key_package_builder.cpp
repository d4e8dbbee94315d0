/*
 * Makes a signed key package together with the two private keys that belong to it.
 * build_key_package checks the lifetime, generates both key pairs, fills in the structure, checks
 * it and then signs from the inside out, first the leaf and then the package around it. The other
 * two public functions give a caller default capabilities and a lifetime to pass in through
 * KeyPackageOptions.
 */
#include "mls/keypackages/key_package_builder.h"

#include <array>
#include <utility>

#include "mls/codec/codec.h"
#include "mls/keypackages/key_package_validation.h"
#include "mls/keypackages/leaf_node_validation.h"

namespace corvane::mls {
namespace {

constexpr std::array<uint16_t, 13> kAdvertisedSuites = {0x0001, 0x0002, 0x0003, 0x004D, 0x0042, 0x0906, 0x004E,
                                                        0x004F, 0x0050, 0x0052, 0x0051, 0x0907, 0xF042};

// Signs the output of encode_tbs, which leaves the signature field out. Every other field must be
// final by now, since a later change would not match the signature.
Status sign_key_package(const SuiteProvider& suite, KeyPackage& key_package, const SigningKey& signer) {
  Writer tbs;
  key_package.encode_tbs(tbs);
  if (!tbs.ok()) return fail(ErrorKind::Internal, "key package is too long to sign");
  auto signature = suite.sign_with_label(signer, "KeyPackageTBS", tbs.bytes());
  if (!signature) return std::unexpected(signature.error());
  key_package.signature = std::move(*signature);
  return {};
}

}  // namespace

Capabilities default_capabilities() {
  Capabilities capabilities;
  capabilities.versions = {ProtocolVersion::Mls10};
  for (uint16_t code : kAdvertisedSuites) capabilities.cipher_suites.push_back(static_cast<CipherSuite>(code));
  capabilities.credentials = {CredentialType::Basic};
  return capabilities;
}

Lifetime key_package_lifetime(uint64_t now) {
  // The subtraction is unsigned, so an early clock is clamped to zero instead of wrapping: now =
  // 1000 gives 0 to 7258600, while now = 10000 gives 6400 to 7267600.
  const uint64_t not_before = now > kKeyPackageValidBefore ? now - kKeyPackageValidBefore : 0;
  return Lifetime{not_before, now + kKeyPackageValidAfter};
}

Result<KeyPackageBundle> build_key_package(const SuiteProvider& suite, const SigningKey& signer,
                                           KeyPackageOptions options) {
  // Equal bounds pass. A bad lifetime is refused here, before any key is generated.
  if (options.lifetime.not_after < options.lifetime.not_before) {
    return fail(ErrorKind::Misuse, "key package lifetime ends before it begins");
  }
  auto signature_key = suite.signature_public_key(signer);
  if (!signature_key) return std::unexpected(signature_key.error());
  auto init_pair = suite.generate_key_pair();
  if (!init_pair) return std::unexpected(init_pair.error());
  auto leaf_pair = suite.generate_key_pair();
  if (!leaf_pair) return std::unexpected(leaf_pair.error());

  KeyPackage key_package;
  key_package.version = ProtocolVersion::Mls10;
  key_package.cipher_suite = suite.suite();
  key_package.init_key = std::move(init_pair->public_key);
  key_package.extensions = std::move(options.extensions);
  LeafNode& leaf = key_package.leaf_node;
  leaf.encryption_key = std::move(leaf_pair->public_key);
  leaf.signature_key = std::move(*signature_key);
  leaf.credential = std::move(options.credential);
  leaf.capabilities = std::move(options.capabilities);
  leaf.source = KeyPackageLeaf{options.lifetime};
  leaf.extensions = std::move(options.leaf_extensions);

  // Both checks come before signing, so a leaf or package they refuse is never signed.
  if (auto ok = check_leaf_node_support(suite, leaf); !ok) return std::unexpected(ok.error());
  if (auto ok = check_key_package_extensions(key_package); !ok) return std::unexpected(ok.error());
  // The leaf is signed first because its signature is part of the leaf_node that the key package's
  // own signature covers.
  if (auto ok = sign_leaf_node(suite, leaf, signer); !ok) return std::unexpected(ok.error());
  if (auto ok = sign_key_package(suite, key_package, signer); !ok) return std::unexpected(ok.error());
  return KeyPackageBundle{std::move(key_package), std::move(init_pair->private_key), std::move(leaf_pair->private_key)};
}

}  // namespace corvane::mls
