/*
 * Serialises a KeyPackage: encode appends the signature to what encode_tbs writes, so the signed
 * bytes are a prefix of the full encoding, and decode has to read the six fields in that order.
 */
#include "mls/key_package.h"

#include "mls/fields.h"

namespace corvane::mls {

void KeyPackage::encode_tbs(Writer& writer) const {
  write_fields(writer, version, cipher_suite, init_key, leaf_node, extensions);
}

void KeyPackage::encode(Writer& writer) const {
  encode_tbs(writer);
  write_fields(writer, signature);
}

Result<KeyPackage> KeyPackage::decode(Reader& reader) {
  KeyPackage key_package;
  return decoded(read_fields(reader, key_package.version, key_package.cipher_suite, key_package.init_key,
                             key_package.leaf_node, key_package.extensions, key_package.signature),
                 std::move(key_package));
}

}  // namespace corvane::mls
