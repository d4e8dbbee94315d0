/*
 * Keeps pending proposals in arrival order in a vector, with a map from each reference to its
 * vector position that additions and removals update in step.
 */
#include "mls/publicgroup/proposal_store.h"

#include <cstddef>
#include <utility>
#include <variant>

#include "mls/codec/fields.h"

namespace corvane::mls {

Result<Bytes> proposal_ref(const SuiteProvider& suite, const AuthenticatedContent& content) {
  auto encoded = encode_bytes(content);
  if (!encoded) return std::unexpected(encoded.error());
  return suite.make_proposal_ref(*encoded);
}

Result<Bytes> ProposalStore::add(const SuiteProvider& suite, const AuthenticatedContent& content) {
  const auto* proposal = std::get_if<Proposal>(&content.content.content.value);
  if (proposal == nullptr) return fail(ErrorKind::Misuse, "only a proposal can be stored as pending");
  auto ref = proposal_ref(suite, content);
  if (!ref) return std::unexpected(ref.error());
  if (find(*ref) == nullptr) keep(PendingProposal{*ref, *proposal, content.content.sender});
  return ref;
}

// The ref must be new: emplace ignores a known one, yet push_back would still append. The index
// goes first because the size before the push is the new entry's place.
void ProposalStore::keep(PendingProposal pending) {
  index_.emplace(pending.ref, pending_.size());
  pending_.push_back(std::move(pending));
}

// The pointer reaches into pending_, so a later add or remove can invalidate it.
const PendingProposal* ProposalStore::find(ByteView ref) const {
  const auto found = index_.find(ref);
  return found == index_.end() ? nullptr : &pending_[found->second];
}

bool ProposalStore::remove(ByteView ref) {
  const auto found = index_.find(ref);
  if (found == index_.end()) return false;
  const size_t at = found->second;
  index_.erase(found);
  pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(at));
  // Entries behind the gap moved down one: with places 0, 1 and 2 and place 1 erased, 2 becomes 1
  // and 0 stays.
  for (auto& [_, place] : index_) {
    if (place > at) --place;
  }
  return true;
}

}  // namespace corvane::mls
