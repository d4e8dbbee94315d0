/*
 * Encodes and decodes key packages; encode_tbs writes the fields that come before the signature,
 * which is what it covers.
 */
#include "mls/messages/key_package.h"

#include "mls/codec/fields.h"

namespace corvane::mls {

void KeyPackage::encode_tbs(Writer& writer) const { write_field_list(writer, signed_fields(*this)); }

void KeyPackage::encode(Writer& writer) const { write_struct(writer, *this); }

Result<KeyPackage> KeyPackage::decode(Reader& reader) { return read_struct<KeyPackage>(reader); }

}  // namespace corvane::mls
