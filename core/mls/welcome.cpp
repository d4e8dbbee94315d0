/*
 * Writes and reads the structures of a Welcome as plain field lists, and finds the entry meant for
 * one new member. Each decode fills a default object field by field and lets decoded() join the
 * outcome of the read with that object.
 */
#include "mls/welcome.h"

#include <algorithm>

#include "mls/fields.h"

namespace corvane::mls {

void PathSecret::encode(Writer& writer) const { write_fields(writer, path_secret); }

Result<PathSecret> PathSecret::decode(Reader& reader) {
  PathSecret secret;
  return decoded(read_fields(reader, secret.path_secret), std::move(secret));
}

void GroupSecrets::encode(Writer& writer) const { write_fields(writer, joiner_secret, path_secret, psks); }

// The order of the fields is the wire order, so it has to stay the same as in encode above.
Result<GroupSecrets> GroupSecrets::decode(Reader& reader) {
  GroupSecrets secrets;
  return decoded(read_fields(reader, secrets.joiner_secret, secrets.path_secret, secrets.psks), std::move(secrets));
}

void EncryptedGroupSecrets::encode(Writer& writer) const { write_fields(writer, new_member, encrypted_group_secrets); }

Result<EncryptedGroupSecrets> EncryptedGroupSecrets::decode(Reader& reader) {
  EncryptedGroupSecrets entry;
  return decoded(read_fields(reader, entry.new_member, entry.encrypted_group_secrets), std::move(entry));
}

// The first match wins. The pointer leads into `secrets` and is valid only as long as that vector
// is unchanged.
const EncryptedGroupSecrets* Welcome::find_secrets(ByteView new_member) const {
  const auto found = std::find_if(secrets.begin(), secrets.end(), [new_member](const EncryptedGroupSecrets& entry) {
    // Compares lengths too, so a mere prefix does not match.
    return std::equal(entry.new_member.begin(), entry.new_member.end(), new_member.begin(), new_member.end());
  });
  return found == secrets.end() ? nullptr : &*found;
}

void Welcome::encode(Writer& writer) const { write_fields(writer, cipher_suite, secrets, encrypted_group_info); }

Result<Welcome> Welcome::decode(Reader& reader) {
  Welcome welcome;
  return decoded(read_fields(reader, welcome.cipher_suite, welcome.secrets, welcome.encrypted_group_info),
                 std::move(welcome));
}

}  // namespace corvane::mls
