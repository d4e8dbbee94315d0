/*
 * Writes and reads a GroupContext as seven fields in one fixed order; encode and decode each spell
 * that order out, so a change to one must be matched in the other.
 */
#include "mls/group_context.h"

#include "mls/fields.h"

namespace corvane::mls {

void GroupContext::encode(Writer& writer) const {
  write_fields(writer, version, cipher_suite, group_id, epoch, tree_hash, confirmed_transcript_hash, extensions);
}

Result<GroupContext> GroupContext::decode(Reader& reader) {
  GroupContext context;
  return decoded(read_fields(reader, context.version, context.cipher_suite, context.group_id, context.epoch,
                             context.tree_hash, context.confirmed_transcript_hash, context.extensions),
                 std::move(context));
}

}  // namespace corvane::mls
