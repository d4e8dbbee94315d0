/*
 * Encodes and decodes the group context through one field list, so both directions share its
 * order.
 */
#include "mls/messages/group_context.h"

#include "mls/codec/fields.h"

namespace corvane::mls {

void GroupContext::encode(Writer& writer) const { write_struct(writer, *this); }

Result<GroupContext> GroupContext::decode(Reader& reader) { return read_struct<GroupContext>(reader); }

}  // namespace corvane::mls
