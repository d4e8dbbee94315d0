/*
 * Turns a ratchet tree into the list of devices that hold its leaves, having the authority
 * validate the certificate in each occupied leaf. The first leaf that fails ends the walk, and no
 * partial roster is returned.
 */
#include "service/roster.h"

#include <string>
#include <unordered_set>
#include <variant>

#include "groupbase/iso_time.h"

namespace corvane::service {

crypto::ByteView credential_identity(const mls::LeafNode& leaf) {
  const auto* basic = std::get_if<mls::BasicCredential>(&leaf.credential.value);
  return basic == nullptr ? crypto::ByteView() : crypto::ByteView(basic->identity);
}

std::optional<groupbase::DeviceCertificate> leaf_certificate(const mls::LeafNode& leaf, const ServiceRules& rules) {
  return rules.ca.validate(credential_identity(leaf), leaf.signature_key);
}

bool unexpired(const groupbase::DeviceCertificate& cert, int64_t now) {
  const auto expires = groupbase::iso_millis(cert.expires_at);
  // With `now` at 1000, an expiry of 1000 has run out and 1001 has not; a time that does not parse
  // counts as expired.
  return expires && *expires > now;
}

Checked<Roster> roster(const mls::PublicTree& tree, const ServiceRules& rules, const std::set<uint32_t>& fresh_leaves) {
  Roster result;
  std::unordered_set<std::string> devices;
  for (uint32_t i = 0; i < tree.leaf_count(); ++i) {
    const mls::LeafNode* leaf = tree.leaf_node(mls::LeafIndex(i));
    // Blank leaves leave gaps: occupied leaves 0 and 2 give two entries, the second with leaf 2,
    // so look entries up by leaf, not position.
    if (leaf == nullptr) continue;
    const std::string where = "leaf " + std::to_string(i) + ": ";
    auto cert = leaf_certificate(*leaf, rules);
    if (!cert) return std::unexpected(Refusal(where + "not a valid Corvane certificate for this org"));
    if (fresh_leaves.contains(i) && !unexpired(*cert, rules.now)) {
      return std::unexpected(Refusal(where + "expired certificate"));
    }
    if (!devices.insert(cert->device).second) return std::unexpected(Refusal(where + "device appears twice"));
    result.push_back(RosterLeaf{cert->device, cert->user, i});
  }
  return result;
}

}  // namespace corvane::service
