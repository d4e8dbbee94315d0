#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "crypto/bytes.h"
#include "mls/error.h"
#include "mls/messages/extensions.h"
#include "mls/messages/leaf_node.h"
#include "mls/schedule/suite.h"
#include "mls/types.h"

// The checks of a leaf node that do not need the rest of the ratchet tree (RFC 9420 section 7.3).
// The caller adds the checks that do: the credential's own validity, support of the credential
// type by every member, and the uniqueness of the signature and encryption keys in the group.
namespace corvane::mls {

// The proposal and extension types of RFC 9420 itself, which every client supports and none lists
// in its capabilities.
[[nodiscard]] bool is_default_extension_type(ExtensionType type) noexcept;
[[nodiscard]] bool is_default_proposal_type(ProposalType type) noexcept;

// Where a leaf node appears and what the group requires of it.
struct LeafNodeRules {
  // key_package in a KeyPackage, update in an Update proposal, commit in a commit's path.
  LeafNodeSource source = LeafNodeSource::KeyPackage;
  // The group and leaf that the signature of an update or commit leaf binds; unused otherwise.
  ByteView group_id;
  LeafIndex leaf_index;
  // Seconds since the Unix epoch: a key package leaf's lifetime must include it. Unset only where
  // the check is optional (a leaf received in a commit or a tree may have expired since it was sent).
  std::optional<uint64_t> now;
  // The longest lifetime (not_after - not_before, seconds) accepted for a key package leaf.
  std::optional<uint64_t> max_lifetime;
  // The group's GroupContext extensions: a required_capabilities extension among them must be met.
  std::span<const Extension> group_extensions;
};

// What a leaf's own capabilities must cover, checkable by its owner before signing: protocol
// version mls10, the suite, the credential's type, and every non-default extension type of its
// extensions (each type at most once). Also checks the encryption key's length for the suite.
Status check_leaf_node_support(const SuiteProvider& suite, const LeafNode& leaf);

// Signs `leaf` with its owner's signing key: SignWithLabel(., "LeafNodeTBS",
// LeafNodeTBS). `group_id` and `leaf_index` are bound into update and commit leaves only. On
// failure the leaf is left as it was.
Status sign_leaf_node(const SuiteProvider& suite, LeafNode& leaf, const SigningKey& signer, ByteView group_id = {},
                      LeafIndex leaf_index = LeafIndex(0));

// All the checks above and the signature, the source, the lifetime and the group's required
// capabilities. Fails naming the first check that failed.
Status validate_leaf_node(const SuiteProvider& suite, const LeafNode& leaf, const LeafNodeRules& rules);

// A GroupContext's required_capabilities (part of validate_leaf_node): the credential types, and
// the non-default extension and proposal types, that every member must list. Fails naming the
// first the leaf lacks, or for a malformed extension.
Status check_required_capabilities(const LeafNode& leaf, std::span<const Extension> group_extensions);

}  // namespace corvane::mls
