/*
 * Encodes and decodes a Welcome with the secrets inside it, and finds the entry meant for one
 * joiner. The codec methods all follow the fields() list of their struct, while find_secrets
 * searches a Welcome already in memory.
 */
#include "mls/messages/welcome.h"

#include <algorithm>

#include "mls/codec/fields.h"

namespace corvane::mls {

void PathSecret::encode(Writer& writer) const { write_struct(writer, *this); }

Result<PathSecret> PathSecret::decode(Reader& reader) { return read_struct<PathSecret>(reader); }

void GroupSecrets::encode(Writer& writer) const { write_struct(writer, *this); }

Result<GroupSecrets> GroupSecrets::decode(Reader& reader) { return read_struct<GroupSecrets>(reader); }

void EncryptedGroupSecrets::encode(Writer& writer) const { write_struct(writer, *this); }

Result<EncryptedGroupSecrets> EncryptedGroupSecrets::decode(Reader& reader) {
  return read_struct<EncryptedGroupSecrets>(reader);
}

// Scans in list order, so the first of several equal references wins. The result points into
// `secrets` and is valid only while that vector is alive and unchanged.
const EncryptedGroupSecrets* Welcome::find_secrets(ByteView new_member) const {
  const auto found = std::find_if(secrets.begin(), secrets.end(), [new_member](const EncryptedGroupSecrets& entry) {
    // Giving both end iterators makes a difference in length a mismatch, so a prefix of a
    // reference does not match.
    return std::equal(entry.new_member.begin(), entry.new_member.end(), new_member.begin(), new_member.end());
  });
  return found == secrets.end() ? nullptr : &*found;
}

void Welcome::encode(Writer& writer) const { write_struct(writer, *this); }

Result<Welcome> Welcome::decode(Reader& reader) { return read_struct<Welcome>(reader); }

}  // namespace corvane::mls
