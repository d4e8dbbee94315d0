#include "mls/commit.h"

#include <string>

#include "mls/fields.h"

namespace corvane::mls {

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
    default:
      return fail(ErrorKind::kMalformed, "unknown proposal-or-reference type " + std::to_string(static_cast<unsigned>(type)));
  }
}

void UpdatePathNode::encode(Writer& writer) const { write_fields(writer, encryption_key, encrypted_path_secret); }

Result<UpdatePathNode> UpdatePathNode::decode(Reader& reader) {
  UpdatePathNode node;
  return decoded(read_fields(reader, node.encryption_key, node.encrypted_path_secret), std::move(node));
}

void UpdatePath::encode(Writer& writer) const { write_fields(writer, leaf_node, nodes); }

Result<UpdatePath> UpdatePath::decode(Reader& reader) {
  UpdatePath path;
  return decoded(read_fields(reader, path.leaf_node, path.nodes), std::move(path));
}

void Commit::encode(Writer& writer) const { write_fields(writer, proposals, path); }

Result<Commit> Commit::decode(Reader& reader) {
  Commit commit;
  return decoded(read_fields(reader, commit.proposals, commit.path), std::move(commit));
}

}  // namespace corvane::mls
