/*
 * Serialises a GroupInfo for signing and for sending: encode is the output of encode_tbs with the
 * signature appended, and decode reads the same five fields back in that order.
 */
#include "mls/group_info.h"

#include "mls/fields.h"

namespace corvane::mls {

void GroupInfo::encode_tbs(Writer& writer) const {
  write_fields(writer, group_context, extensions, confirmation_tag, signer);
}

void GroupInfo::encode(Writer& writer) const {
  encode_tbs(writer);
  write_fields(writer, signature);
}

Result<GroupInfo> GroupInfo::decode(Reader& reader) {
  GroupInfo info;
  return decoded(read_fields(reader, info.group_context, info.extensions, info.confirmation_tag, info.signer,
                             info.signature),
                 std::move(info));
}

}  // namespace corvane::mls
