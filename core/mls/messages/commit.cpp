/*
 * Out-of-line encoders and decoders for the parts of a Commit. Each pair hands its type to
 * write_struct and read_struct, which work from the type's fields() list, so a layout change
 * belongs in that list and not here.
 */
#include "mls/messages/commit.h"

#include "mls/codec/fields.h"

namespace corvane::mls {

void ProposalOrRef::encode(Writer& writer) const { write_struct(writer, *this); }

Result<ProposalOrRef> ProposalOrRef::decode(Reader& reader) { return read_struct<ProposalOrRef>(reader); }

void UpdatePathNode::encode(Writer& writer) const { write_struct(writer, *this); }

Result<UpdatePathNode> UpdatePathNode::decode(Reader& reader) { return read_struct<UpdatePathNode>(reader); }

void UpdatePath::encode(Writer& writer) const { write_struct(writer, *this); }

Result<UpdatePath> UpdatePath::decode(Reader& reader) { return read_struct<UpdatePath>(reader); }

void Commit::encode(Writer& writer) const { write_struct(writer, *this); }

Result<Commit> Commit::decode(Reader& reader) { return read_struct<Commit>(reader); }

}  // namespace corvane::mls
