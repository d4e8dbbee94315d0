#pragma once

#include <cstddef>
#include <map>
#include <vector>

#include "crypto/bytes.h"
#include "mls/error.h"
#include "mls/messages/framing.h"
#include "mls/messages/proposals.h"
#include "mls/schedule/suite.h"
#include "mls/storage.h"

// The proposals of the current epoch that a commit may still carry by reference (RFC 9420 section
// 12.4): each kept with its ProposalRef and its sender, in the order they arrived, until the epoch
// ends.
namespace corvane::mls {

struct PendingProposal {
  Bytes ref;
  Proposal proposal;
  Sender sender;
  friend bool operator==(const PendingProposal&, const PendingProposal&) = default;
};

// MakeProposalRef(AuthenticatedContent) of a proposal's content: the reference a commit names it by.
Result<Bytes> proposal_ref(const SuiteProvider& suite, const AuthenticatedContent& content);

class ProposalStore {
 public:
  // Keeps the proposal of `content` under MakeProposalRef(AuthenticatedContent) and returns that
  // reference. The same proposal arriving twice is kept once. Fails for content that is not a
  // proposal. WARNING: the content's signature and epoch are the caller's to check first.
  Result<Bytes> add(const SuiteProvider& suite, const AuthenticatedContent& content);

  // The proposal stored under `ref`; null when there is none.
  [[nodiscard]] const PendingProposal* find(ByteView ref) const;
  [[nodiscard]] const std::vector<PendingProposal>& all() const noexcept { return pending_; }
  [[nodiscard]] size_t size() const noexcept { return pending_.size(); }
  [[nodiscard]] bool empty() const noexcept { return pending_.empty(); }
  // Drops the proposal stored under `ref`; whether there was one.
  bool remove(ByteView ref);
  // Forgets every proposal: a new epoch starts with none.
  void clear() noexcept {
    pending_.clear();
    index_.clear();
  }

  // The stored form (public_group_codec.cpp): every proposal with its ref and sender, in order.
  // decode() takes the refs as written: the state is this client's own.
  void encode(Writer& writer) const;
  static Result<ProposalStore> decode(Reader& reader);

  friend bool operator==(const ProposalStore& a, const ProposalStore& b) { return a.pending_ == b.pending_; }

 private:
  void keep(PendingProposal pending);

  std::vector<PendingProposal> pending_;
  // Each ref's place in pending_, so that a lookup does not walk the list: a stored group or a
  // commit may name tens of thousands of proposals.
  std::map<Bytes, size_t, StorageKeyLess> index_;
};

}  // namespace corvane::mls
