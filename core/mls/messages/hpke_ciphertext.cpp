/*
 * Encodes and decodes an HPKE ciphertext, both directions driven by the header's single field
 * list.
 */
#include "mls/messages/hpke_ciphertext.h"

#include "mls/codec/fields.h"

namespace corvane::mls {

void HpkeCiphertext::encode(Writer& writer) const { write_struct(writer, *this); }

Result<HpkeCiphertext> HpkeCiphertext::decode(Reader& reader) { return read_struct<HpkeCiphertext>(reader); }

}  // namespace corvane::mls
