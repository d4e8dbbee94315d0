/*
 * Encodes and decodes group info; the signed part is the same field list without the trailing
 * signature.
 */
#include "mls/messages/group_info.h"

#include "mls/codec/fields.h"

namespace corvane::mls {

void GroupInfo::encode_tbs(Writer& writer) const { write_field_list(writer, signed_fields(*this)); }

void GroupInfo::encode(Writer& writer) const { write_struct(writer, *this); }

Result<GroupInfo> GroupInfo::decode(Reader& reader) { return read_struct<GroupInfo>(reader); }

}  // namespace corvane::mls
