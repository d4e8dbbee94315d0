/*
 * Keeps proposals that were received but not yet committed, each under a reference computed from
 * its full authenticated content. add returns that reference, and find and remove take it back to
 * reach the entry.
 */
#include "mls/proposal_store.h"

#include <algorithm>
#include <variant>

#include "mls/fields.h"

namespace corvane::mls {

Result<Bytes> ProposalStore::add(const SuiteProvider& suite, const AuthenticatedContent& content) {
  const auto* proposal = std::get_if<Proposal>(&content.content.content.value);
  if (proposal == nullptr) return fail("only a proposal can be stored as pending");
  // The reference covers the sender and signature as well as the proposal, so equal proposals from
  // two members get different references.
  auto encoded = encode_bytes(content);
  if (!encoded) return std::unexpected(encoded.error());
  auto ref = suite.make_proposal_ref(*encoded);
  if (!ref) return std::unexpected(ref.error());
  // Adding the same content twice stores it once, yet both calls return the reference.
  if (find(*ref) == nullptr) pending_.push_back(PendingProposal{*ref, *proposal, content.content.sender});
  return ref;
}

// Returns null for an unknown reference. The pointer leads into the store, so do not hold it
// across add or remove.
const PendingProposal* ProposalStore::find(ByteView ref) const {
  const auto found = std::find_if(pending_.begin(), pending_.end(), [ref](const PendingProposal& pending) {
    return std::equal(pending.ref.begin(), pending.ref.end(), ref.begin(), ref.end());
  });
  return found == pending_.end() ? nullptr : &*found;
}

bool ProposalStore::remove(ByteView ref) {
  auto found = std::find_if(pending_.begin(), pending_.end(), [&](const PendingProposal& pending) {
    return std::equal(pending.ref.begin(), pending.ref.end(), ref.begin(), ref.end());
  });
  // An unknown reference changes nothing and is reported as false.
  if (found == pending_.end()) return false;
  pending_.erase(found);
  return true;
}

}  // namespace corvane::mls
