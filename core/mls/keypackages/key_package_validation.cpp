/*
 * Turns an unchecked KeyPackageIn into a ValidKeyPackage and computes its KeyPackageRef on the
 * way. Encoded messages enter through from_message; validate_key_package then goes from plain
 * comparisons to the leaf's own checks, the outer signature and the extensions, and stops at the
 * first failure. Key sizes and the suite identifier are compared with the SuiteProvider passed in,
 * so the caller's choice of suite decides what is accepted. No state is kept between calls.
 */
#include "mls/keypackages/key_package_validation.h"

#include <string>

#include "mls/codec/code_set.h"
#include "mls/codec/code_text.h"
#include "mls/codec/codec.h"
#include "mls/codec/fields.h"
#include "mls/keypackages/leaf_node_validation.h"
#include "mls/messages/mls_message.h"

namespace corvane::mls {
namespace {

constexpr std::string_view kKeyPackageTbsLabel = "KeyPackageTBS";

// A failed encoding is reported as a bad signature, and the && keeps unfinished bytes from the
// verifier. The key comes from the leaf, so one signing key must have signed both the leaf and the
// key package around it.
bool verify_signature(const SuiteProvider& suite, const KeyPackage& key_package) {
  Writer tbs;
  key_package.encode_tbs(tbs);
  return tbs.ok() && suite.verify_with_label(key_package.leaf_node.signature_key, kKeyPackageTbsLabel, tbs.bytes(),
                                             key_package.signature);
}

}  // namespace

Result<KeyPackageIn> KeyPackageIn::from_message(ByteView mls_message) {
  auto message = decode_mls_message(mls_message);
  if (!message) return fail_within("key package message is malformed: ", message.error());
  // The pointer is null when the body holds another kind of message; otherwise it points into
  // `message`, which lets the key package be moved out below.
  auto* key_package = std::get_if<KeyPackage>(&message->body);
  if (key_package == nullptr) return fail("message does not carry a key package");
  return KeyPackageIn(std::move(*key_package));
}

Status check_key_package_extensions(const KeyPackage& key_package) {
  if (auto unique = check_unique_extension_types(key_package.extensions); !unique) {
    return fail_within("key package extensions: ", unique.error());
  }
  const CodeSet listed(key_package.leaf_node.capabilities.extensions);
  for (const Extension& extension : key_package.extensions) {
    // A default type passes unlisted; a type outside that range must be in the leaf's list.
    if (!is_default_extension_type(extension.extension_type) && !listed.contains(extension.extension_type))
      return fail("key package extension " + code_text(extension.extension_type) +
                  " is not listed in its leaf's capabilities");
  }
  return {};
}

Result<ValidKeyPackage> validate_key_package(const SuiteProvider& suite, KeyPackageIn key_package,
                                             const KeyPackageRules& rules) {
  const KeyPackage& value = key_package.value_;
  if (value.version != ProtocolVersion::Mls10) return fail("key package is not of protocol version mls10");
  if (value.cipher_suite != suite.suite())
    return fail("key package is of cipher suite " + code_text(value.cipher_suite) + ", not " +
                std::string(suite.name()));
  if (value.init_key.size() != suite.hpke_public_key_size())
    return fail("key package init key is not " + std::to_string(suite.hpke_public_key_size()) + " bytes");
  // group_id and leaf_index keep their defaults because the signed bytes of a key package leaf
  // leave them out. rules.now is not optional here, so the lifetime is compared with the clock
  // too.
  LeafNodeRules leaf_rules;
  leaf_rules.source = LeafNodeSource::KeyPackage;
  leaf_rules.now = rules.now;
  leaf_rules.max_lifetime = rules.max_lifetime;
  leaf_rules.group_extensions = rules.group_extensions;
  if (auto ok = validate_leaf_node(suite, value.leaf_node, leaf_rules); !ok) return std::unexpected(ok.error());
  if (!verify_signature(suite, value)) return fail("key package signature is invalid");
  // One key for two purposes would let a Welcome's secrets and the tree's path secrets be opened
  // with the same private key.
  if (value.init_key == value.leaf_node.encryption_key)
    return fail("key package init key is the same as its leaf's encryption key");
  if (auto ok = check_key_package_extensions(value); !ok) return std::unexpected(ok.error());
  // The reference must be made before the return: `value` refers to key_package.value_, which the
  // last line moves from.
  auto encoded = encode_bytes(value);
  if (!encoded) return std::unexpected(encoded.error());
  auto ref = suite.make_key_package_ref(*encoded);
  if (!ref) return std::unexpected(ref.error());
  return ValidKeyPackage(std::move(key_package.value_), std::move(*ref));
}

}  // namespace corvane::mls
