#include "ffi/function_records.h"

#include "ffi/records.h"

namespace corvane::ffi {

using namespace ffi_types;

void write(Writer& out, const KeyMaterial& value) {
  out.string(value.kind);
  out.u64(value.generation);
  out.u64(value.epoch);
  write_optional(out, value.committer);
}

KeyMaterial read_key_material(Reader& in) {
  KeyMaterial value;
  value.kind = in.string();
  value.generation = in.u64();
  value.epoch = in.u64();
  value.committer = read_optional_string(in);
  return value;
}

void write(Writer& out, const KeyPair& value) {
  out.bytes(value.private_key.view());
  out.bytes(value.public_key);
}

KeyPair read_key_pair(Reader& in) {
  KeyPair value;
  value.private_key = in.secret_bytes();
  value.public_key = in.bytes();
  return value;
}

void write(Writer& out, const LinkQr& value) {
  out.string(value.session);
  out.bytes(value.key_hash);
}

LinkQr read_link_qr(Reader& in) {
  LinkQr value;
  value.session = in.string();
  value.key_hash = in.bytes();
  return value;
}

void write(Writer& out, const MembershipContext& value) {
  out.string(value.product);
  out.string(value.org);
  out.string(value.user);
}

MembershipContext read_membership_context(Reader& in) {
  MembershipContext value;
  value.product = in.string();
  value.org = in.string();
  value.user = in.string();
  return value;
}

void write(Writer& out, const GrantContext& value) {
  out.string(value.product);
  out.string(value.org);
  out.u64(value.org_version);
  out.string(value.admin);
}

GrantContext read_grant_context(Reader& in) {
  GrantContext value;
  value.product = in.string();
  value.org = in.string();
  value.org_version = in.u64();
  value.admin = in.string();
  return value;
}

void write(Writer& out, const MembershipSecret& value) {
  out.u64(value.version);
  out.bytes(value.public_key);
  out.bytes(value.private_key.view());
  out.bytes(value.sign_seed.view());
}

MembershipSecret read_membership_secret(Reader& in) {
  MembershipSecret value;
  value.version = in.u64();
  value.public_key = in.bytes();
  value.private_key = in.secret_bytes();
  value.sign_seed = in.secret_bytes();
  return value;
}

void write(Writer& out, const NewRecoveryKey& value) {
  out.bytes(value.bytes.view());
  out.string(std::string_view(value.code.data(), value.code.size()));
}

NewRecoveryKey read_new_recovery_key(Reader& in) {
  NewRecoveryKey value;
  value.bytes = in.secret_bytes();
  const crypto::SecretBytes code = in.secret_bytes();
  value.code.reserve(32);  // longer than the inline buffer, so the text lives in wiping memory
  value.code.assign(reinterpret_cast<const char*>(code.data()), code.size());
  return value;
}

void write(Writer& out, const NotificationPreview& value) {
  out.string(value.title);
  out.string(value.body);
}

NotificationPreview read_notification_preview(Reader& in) {
  NotificationPreview value;
  value.title = in.string();
  value.body = in.string();
  return value;
}

void write(Writer& out, const PersonalKey& value) {
  out.u64(value.version);
  out.bytes(value.public_key);
  out.bytes(value.private_key.view());
}

PersonalKey read_personal_key(Reader& in) {
  PersonalKey value;
  value.version = in.u64();
  value.public_key = in.bytes();
  value.private_key = in.secret_bytes();
  return value;
}

void write_optional_value(Writer& out, const std::optional<crypto::SecretBytes>& value) {
  out.option_tag(value.has_value());
  if (value) out.bytes(value->view());
}

}  // namespace corvane::ffi
