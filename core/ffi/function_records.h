#pragma once

#include <optional>

#include "crypto/secret_bytes.h"
#include "ffi/codec.h"
#include "ffi/records.h"
#include "ffi_types/core_records.h"

// The boundary encodings of the records that the stateless key functions take and give: fields in
// their lists (ffi_types). Secret fields are read into wiping memory.
namespace corvane::ffi {

inline constexpr auto read_key_material = read_named<ffi_types::KeyMaterial>;
inline constexpr auto read_key_pair = read_named<ffi_types::KeyPair>;
inline constexpr auto read_link_qr = read_named<ffi_types::LinkQr>;
inline constexpr auto read_membership_context = read_named<ffi_types::MembershipContext>;
inline constexpr auto read_grant_context = read_named<ffi_types::GrantContext>;
inline constexpr auto read_membership_secret = read_named<ffi_types::MembershipSecret>;
inline constexpr auto read_new_recovery_key = read_named<ffi_types::NewRecoveryKey>;
inline constexpr auto read_notification_preview = read_named<ffi_types::NotificationPreview>;
inline constexpr auto read_personal_key = read_named<ffi_types::PersonalKey>;

// An optional value: a tag byte, then the value when present.
template <class T>
void write_optional_value(Writer& out, const std::optional<T>& value) {
  out.option_tag(value.has_value());
  if (value) write(out, *value);
}
void write_optional_value(Writer& out, const std::optional<crypto::SecretBytes>& value);

}  // namespace corvane::ffi
