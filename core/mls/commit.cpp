/*
 * Encodes and decodes commits and the parts they are built from. An entry that is either a
 * proposal or a reference is written as a type tag followed by its body, and decoding reads the
 * tag first to learn which body to expect. The remaining types hand the whole object to one pair
 * of struct helpers.
 */
#include "mls/commit.h"

#include <string>

#include "mls/fields.h"

namespace corvane::mls {

// Derived from the alternative held rather than stored, so the tag written by encode cannot
// disagree with the body.
ProposalOrRefType ProposalOrRef::type() const {
  return std::holds_alternative<Proposal>(value) ? ProposalOrRefType::kProposal : ProposalOrRefType::kReference;
}

void ProposalOrRef::encode(Writer& writer) const {
  write_fields(writer, type());
  std::visit([&writer](const auto& body) { write_fields(writer, body); }, value);
}

Result<ProposalOrRef> ProposalOrRef::decode(Reader& reader) {
  ProposalOrRefType type{};
  if (auto status = read_fields(reader, type); !status) return std::unexpected(status.error());
  switch (type) {
    case ProposalOrRefType::kProposal: {
      auto proposal = Proposal::decode(reader);
      if (!proposal) return std::unexpected(proposal.error());
      return ProposalOrRef{std::move(*proposal)};
    }
    case ProposalOrRefType::kReference: {
      ProposalRef reference;
      if (auto status = read_fields(reader, reference); !status) return std::unexpected(status.error());
      return ProposalOrRef{std::move(reference)};
    }
    // Without a known tag the layout of the following bytes is unknown, so decoding stops here.
    default:
      return fail(ErrorKind::kMalformed, "unknown proposal-or-reference type " + std::to_string(static_cast<unsigned>(type)));
  }
}

void UpdatePathNode::encode(Writer& writer) const { write_struct(writer, *this); }

Result<UpdatePathNode> UpdatePathNode::decode(Reader& reader) { return read_struct<UpdatePathNode>(reader); }

void UpdatePath::encode(Writer& writer) const { write_struct(writer, *this); }

Result<UpdatePath> UpdatePath::decode(Reader& reader) { return read_struct<UpdatePath>(reader); }

void Commit::encode(Writer& writer) const { write_struct(writer, *this); }

Result<Commit> Commit::decode(Reader& reader) { return read_struct<Commit>(reader); }

}  // namespace corvane::mls
