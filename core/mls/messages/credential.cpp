/*
 * Encodes and decodes credentials and certificates through their fields() lists; for a Credential,
 * the type tag selects which alternative is written or read.
 */
#include "mls/messages/credential.h"

#include "mls/codec/fields.h"

namespace corvane::mls {

void Certificate::encode(Writer& writer) const { write_struct(writer, *this); }

Result<Certificate> Certificate::decode(Reader& reader) { return read_struct<Certificate>(reader); }

void Credential::encode(Writer& writer) const { write_struct(writer, *this); }

Result<Credential> Credential::decode(Reader& reader) { return read_struct<Credential>(reader); }

}  // namespace corvane::mls
