/*
 * Writes an HpkeCiphertext as kem_output followed by ciphertext, and reads the two back in that
 * same order.
 */
#include "mls/hpke_ciphertext.h"

#include "mls/fields.h"

namespace corvane::mls {

void HpkeCiphertext::encode(Writer& writer) const { write_fields(writer, kem_output, ciphertext); }

Result<HpkeCiphertext> HpkeCiphertext::decode(Reader& reader) {
  HpkeCiphertext sealed;
  return decoded(read_fields(reader, sealed.kem_output, sealed.ciphertext), std::move(sealed));
}

}  // namespace corvane::mls
