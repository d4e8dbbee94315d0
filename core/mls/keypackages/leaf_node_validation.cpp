/*
 * Checks one leaf node in isolation and signs leaves with the same byte layout that the check
 * rebuilds. validate_leaf_node compares the source, verifies the signature, then runs the support,
 * lifetime and required-capabilities checks in that order, returning the first error.
 * leaf_node_tbs is shared by signing and verifying, so the two cannot drift apart. A leaf has to
 * be complete before sign_leaf_node runs, since a later change to a signed field invalidates the
 * signature.
 */
#include "mls/keypackages/leaf_node_validation.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "mls/codec/code_set.h"
#include "mls/codec/code_text.h"
#include "mls/codec/codec.h"
#include "mls/codec/fields.h"

namespace corvane::mls {
namespace {

// The label keeps a leaf signature from being accepted for another signed structure, which matters
// because the same key also signs the enclosing key package.
constexpr std::string_view kLeafNodeTbsLabel = "LeafNodeTBS";

template <class T>
bool lists(const std::vector<T>& values, T value) {
  return std::find(values.begin(), values.end(), value) != values.end();
}

std::string_view source_name(LeafNodeSource source) {
  switch (source) {
    case LeafNodeSource::KeyPackage: return "a key package";
    case LeafNodeSource::Update: return "an update";
    case LeafNodeSource::Commit: return "a commit";
    default: return "an unknown source";
  }
}

// The Writer remembers a failure, so one test after all fields are written is enough. For a key
// package leaf, group_id and leaf_index have no effect on the result.
Result<Bytes> leaf_node_tbs(const LeafNode& leaf, ByteView group_id, LeafIndex leaf_index) {
  Writer tbs;
  leaf.encode_tbs(tbs, group_id, leaf_index);
  if (!tbs.ok()) return fail("leaf node is too long to sign");
  return tbs.take();
}

Status check_lifetime(const LeafNode& leaf, const LeafNodeRules& rules) {
  const auto* key_package = std::get_if<KeyPackageLeaf>(&leaf.source);
  // Only key package leaves carry a lifetime; update and commit leaves pass whatever the rules
  // say.
  if (key_package == nullptr) return {};
  const Lifetime& lifetime = key_package->lifetime;
  // This test has to come first: the lifetimes are unsigned, so the subtraction below would wrap
  // to a huge number if not_after were the smaller.
  if (lifetime.not_after < lifetime.not_before) return fail("leaf node lifetime ends before it begins");
  // Both ends are inclusive. With not_before 100 and not_after 400, a time of 100 or 400 passes
  // and 401 fails; an unset `now` skips the test.
  if (rules.now && (*rules.now < lifetime.not_before || *rules.now > lifetime.not_after))
    return fail("leaf node lifetime does not include the current time");
  // A lifetime equal to the limit is accepted: 100 to 400 spans 300, which passes a limit of 300
  // and fails one of 299.
  if (rules.max_lifetime && lifetime.not_after - lifetime.not_before > *rules.max_lifetime)
    return fail("leaf node lifetime is longer than allowed");
  return {};
}

}  // namespace

Status check_required_capabilities(const LeafNode& leaf, std::span<const Extension> group_extensions) {
  // Only the first required_capabilities extension is read; duplicates in the group's list are not
  // looked for here. Without one, the group demands nothing and the leaf passes.
  const auto found = std::find_if(group_extensions.begin(), group_extensions.end(), [](const Extension& extension) {
    return extension.extension_type == RequiredCapabilities::kExtensionType;
  });
  if (found == group_extensions.end()) return {};
  auto required = decode_bytes<RequiredCapabilities>(found->extension_data);
  if (!required) return fail_within("required capabilities extension is malformed: ", required.error());
  const Capabilities& capabilities = leaf.capabilities;
  const CodeSet extensions(capabilities.extensions);
  for (ExtensionType type : required->extension_types) {
    if (!is_default_extension_type(type) && !extensions.contains(type))
      return fail("leaf node does not support the required extension type " + code_text(type));
  }
  const CodeSet proposals(capabilities.proposals);
  for (ProposalType type : required->proposal_types) {
    // Default types are exempt because clients do not list them, so a group may require Add and a
    // leaf that omits it still passes.
    if (!is_default_proposal_type(type) && !proposals.contains(type))
      return fail("leaf node does not support the required proposal type " + code_text(type));
  }
  const CodeSet credentials(capabilities.credentials);
  for (CredentialType type : required->credential_types) {
    // Credential types have no default range, so even a basic credential must be listed
    // explicitly.
    if (!credentials.contains(type))
      return fail("leaf node does not support the required credential type " + code_text(type));
  }
  return {};
}

// A range test on the numeric codes, with both ends included. In RFC 9420's numbering it covers 1
// to 5, so 3 is a default type and 6 is not. It relies on the codes between the two ends being
// default types as well.
bool is_default_extension_type(ExtensionType type) noexcept {
  const auto code = static_cast<uint16_t>(type);
  return code >= static_cast<uint16_t>(ExtensionType::ApplicationId) &&
         code <= static_cast<uint16_t>(ExtensionType::ExternalSenders);
}

// The same kind of range test for proposals: 1 (Add) to 7 (GroupContextExtensions) in RFC 9420's
// numbering.
bool is_default_proposal_type(ProposalType type) noexcept {
  const auto code = static_cast<uint16_t>(type);
  return code >= static_cast<uint16_t>(ProposalType::Add) &&
         code <= static_cast<uint16_t>(ProposalType::GroupContextExtensions);
}

Status check_leaf_node_support(const SuiteProvider& suite, const LeafNode& leaf) {
  if (leaf.encryption_key.size() != suite.hpke_public_key_size())
    return fail("leaf node encryption key is not " + std::to_string(suite.hpke_public_key_size()) + " bytes");
  const Capabilities& capabilities = leaf.capabilities;
  if (!lists(capabilities.versions, ProtocolVersion::Mls10))
    return fail("leaf node capabilities do not include protocol version mls10");
  if (!lists(capabilities.cipher_suites, suite.suite()))
    return fail("leaf node capabilities do not include the cipher suite " + std::string(suite.name()));
  // The leaf must list the type of the credential it presents, or its own capabilities would
  // contradict it.
  if (!lists(capabilities.credentials, leaf.credential.type()))
    return fail("leaf node capabilities do not include its own credential type");
  if (auto unique = check_unique_extension_types(leaf.extensions); !unique) {
    return fail_within("leaf node extensions: ", unique.error());
  }
  const CodeSet supported(capabilities.extensions);
  for (const Extension& extension : leaf.extensions) {
    if (!is_default_extension_type(extension.extension_type) && !supported.contains(extension.extension_type))
      return fail("leaf node extension " + code_text(extension.extension_type) + " is not listed in its capabilities");
  }
  return {};
}

Status sign_leaf_node(const SuiteProvider& suite, LeafNode& leaf, const SigningKey& signer, ByteView group_id,
                      LeafIndex leaf_index) {
  auto tbs = leaf_node_tbs(leaf, group_id, leaf_index);
  if (!tbs) return std::unexpected(tbs.error());
  auto signature = suite.sign_with_label(signer, kLeafNodeTbsLabel, *tbs);
  if (!signature) return std::unexpected(signature.error());
  // The signature is assigned only once signing has succeeded, which is what leaves the leaf
  // untouched on failure. An old signature does no harm before that, as it is not part of the
  // signed bytes.
  leaf.signature = std::move(*signature);
  return {};
}

Status validate_leaf_node(const SuiteProvider& suite, const LeafNode& leaf, const LeafNodeRules& rules) {
  // The source decides which fields are signed and whether a lifetime exists, so a leaf made for
  // one place is refused in another before its signature is examined.
  if (leaf.leaf_node_source() != rules.source)
    return fail("leaf node comes from " + std::string(source_name(leaf.leaf_node_source())) + ", not from " +
                std::string(source_name(rules.source)));
  auto tbs = leaf_node_tbs(leaf, rules.group_id, rules.leaf_index);
  if (!tbs) return std::unexpected(tbs.error());
  if (!suite.verify_with_label(leaf.signature_key, kLeafNodeTbsLabel, *tbs, leaf.signature))
    return fail("leaf node signature is invalid");
  if (auto ok = check_leaf_node_support(suite, leaf); !ok) return ok;
  if (auto ok = check_lifetime(leaf, rules); !ok) return ok;
  return check_required_capabilities(leaf, rules.group_extensions);
}

}  // namespace corvane::mls
