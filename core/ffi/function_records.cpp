/*
 * Writes an optional secret as a tag, then its bytes; an empty one is the tag alone.
 */
#include "ffi/function_records.h"

#include "ffi/records.h"

namespace corvane::ffi {

void write_optional_value(Writer& out, const std::optional<crypto::SecretBytes>& value) {
  out.option_tag(value.has_value());
  if (value) out.bytes(value->view());
}

}  // namespace corvane::ffi
