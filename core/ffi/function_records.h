#pragma once

#include <optional>

#include "crypto/secret_bytes.h"
#include "ffi/codec.h"
#include "ffi_types/core_records.h"

// The boundary encodings of the records that the stateless key functions take and give: fields in
// declaration order. Secret fields are read into wiping memory.
namespace corvane::ffi {

void write(Writer& out, const ffi_types::KeyMaterial& value);
void write(Writer& out, const ffi_types::KeyPair& value);
void write(Writer& out, const ffi_types::LinkQr& value);
void write(Writer& out, const ffi_types::MembershipContext& value);
void write(Writer& out, const ffi_types::GrantContext& value);
void write(Writer& out, const ffi_types::MembershipSecret& value);
void write(Writer& out, const ffi_types::NewRecoveryKey& value);
void write(Writer& out, const ffi_types::NotificationPreview& value);
void write(Writer& out, const ffi_types::PersonalKey& value);

ffi_types::KeyMaterial read_key_material(Reader& in);
ffi_types::KeyPair read_key_pair(Reader& in);
ffi_types::LinkQr read_link_qr(Reader& in);
ffi_types::MembershipContext read_membership_context(Reader& in);
ffi_types::GrantContext read_grant_context(Reader& in);
ffi_types::MembershipSecret read_membership_secret(Reader& in);
ffi_types::NewRecoveryKey read_new_recovery_key(Reader& in);
ffi_types::NotificationPreview read_notification_preview(Reader& in);
ffi_types::PersonalKey read_personal_key(Reader& in);

// An optional value: a tag byte, then the value when present.
template <class T>
void write_optional_value(Writer& out, const std::optional<T>& value) {
  out.option_tag(value.has_value());
  if (value) write(out, *value);
}
void write_optional_value(Writer& out, const std::optional<crypto::SecretBytes>& value);

}  // namespace corvane::ffi
