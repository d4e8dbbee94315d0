#pragma once

#include <cstdint>
#include <optional>
#include <set>

#include "crypto/bytes.h"
#include "groupbase/certificate_json.h"
#include "mls/messages/leaf_node.h"
#include "mls/tree/public_tree.h"
#include "service/service_types.h"

// The roster rule: every non-blank leaf is a device of the organisation and product with a valid
// device certificate for the leaf's signature key, and no device holds two leaves. Certificate
// expiry counts only at fresh leaves (new or re-keyed), so that a member whose certificate ran out
// does not block the room's other changes.
namespace corvane::service {

// The credential's identity bytes: a basic credential's identity, empty for any other type (which
// no certificate validates).
crypto::ByteView credential_identity(const mls::LeafNode& leaf);

// The device certificate of a leaf, when the authority vouches for it and its signature key.
std::optional<groupbase::DeviceCertificate> leaf_certificate(const mls::LeafNode& leaf, const ServiceRules& rules);

// Whether a certificate's expiry time reads and lies strictly after `now` (Unix milliseconds).
bool unexpired(const groupbase::DeviceCertificate& cert, int64_t now);

// The roster of `tree` in leaf order, or the refusal of the first leaf that breaks the rule.
Checked<Roster> roster(const mls::PublicTree& tree, const ServiceRules& rules, const std::set<uint32_t>& fresh_leaves);

}  // namespace corvane::service
