/*
 * Remembers digests in a sorted vector for finished passes and a hash set for the current one;
 * lookups consult both, and ending a pass merges the set into the vector.
 */
#include "room/opened_envelopes.h"

#include <algorithm>
#include <iterator>

#include "crypto/hash.h"
#include "keys/frame.h"

namespace corvane::room {

std::uint64_t OpenedEnvelopes::digest_of(const Envelope& envelope) {
  const crypto::Bytes hash =
      crypto::sha256(keys::frame({envelope.generation, envelope.version, crypto::ByteView(envelope.sealed)}));
  std::uint64_t digest = 0;
  for (std::size_t i = 0; i < sizeof digest; ++i) digest = (digest << 8) | hash[i];
  return digest;
}

bool OpenedEnvelopes::tried(std::uint64_t digest) const {
  return std::binary_search(remembered_.begin(), remembered_.end(), digest) || this_pass_.contains(digest);
}

void OpenedEnvelopes::note(std::uint64_t digest) {
  // Both containers count towards the bound, so end_pass can merge without exceeding it.
  if (remembered_.size() + this_pass_.size() < kMaxRemembered) this_pass_.insert(digest);
}

void OpenedEnvelopes::end_pass() {
  if (this_pass_.empty()) return;
  std::vector<std::uint64_t> noted(this_pass_.begin(), this_pass_.end());
  this_pass_.clear();
  std::sort(noted.begin(), noted.end());
  // An offset, not an iterator, marks the old end, since the insert may reallocate.
  const auto middle = static_cast<std::ptrdiff_t>(remembered_.size());
  remembered_.insert(remembered_.end(), noted.begin(), noted.end());
  std::inplace_merge(remembered_.begin(), remembered_.begin() + middle, remembered_.end());
}

}  // namespace corvane::room
