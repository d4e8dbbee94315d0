/*
 * Encodes records for the core and decodes them again, one write and read pair per type. Each pair
 * handles the fields one after another and adds no names or tags, so position alone tells them
 * apart. A change to a record's fields or their order must therefore be made in both halves and
 * match what the core expects. Nested optionals and byte strings go through the shared ValueWriter
 * and ValueReader.
 */
#include "app/bridge/CoreFunctionCodec.h"

namespace corvane::app::bridge {

namespace {

// Must stay the counterpart of the readOptional call in readKeyMaterial, which reads the same
// optional string back.
void writeOptionalString(ValueWriter& writer, const std::optional<std::string>& value) {
  writer.writeOptional(value, [](ValueWriter& w, const std::string& text) { w.writeString(text); });
}

}  // namespace

void write(ValueWriter& writer, const KeyMaterial& value) {
  writer.writeString(value.kind);
  // Two u64 fields in a row: generation 3 and epoch 7 read in the wrong order would give 7 and 3
  // without an error.
  writer.writeU64(value.generation);
  writer.writeU64(value.epoch);
  writeOptionalString(writer, value.committer);
}

KeyMaterial readKeyMaterial(ValueReader& reader) {
  // Filled field by field; if a read throws, the partial value is destroyed with the frame, so a
  // caller gets a whole record or an exception.
  KeyMaterial value;
  value.kind = reader.readString();
  value.generation = reader.readU64();
  value.epoch = reader.readU64();
  value.committer = reader.readOptional([](ValueReader& r) { return r.readString(); });
  return value;
}

// The private key goes first here, while MembershipSecret and PersonalKey put the public key
// first, so their field order can't be copied over.
void write(ValueWriter& writer, const KeyPair& value) {
  writer.writeBytes(value.privateKey);
  writer.writeBytes(value.publicKey);
}

KeyPair readKeyPair(ValueReader& reader) {
  KeyPair value;
  value.privateKey = reader.readBytes();
  value.publicKey = reader.readBytes();
  return value;
}

void write(ValueWriter& writer, const LinkQr& value) {
  writer.writeString(value.session);
  writer.writeBytes(value.keyHash);
}

LinkQr readLinkQr(ValueReader& reader) {
  LinkQr value;
  value.session = reader.readString();
  value.keyHash = reader.readBytes();
  return value;
}

void write(ValueWriter& writer, const MembershipContext& value) {
  writer.writeString(value.product);
  writer.writeString(value.org);
  writer.writeString(value.user);
}

MembershipContext readMembershipContext(ValueReader& reader) {
  MembershipContext value;
  value.product = reader.readString();
  value.org = reader.readString();
  value.user = reader.readString();
  return value;
}

void write(ValueWriter& writer, const GrantContext& value) {
  writer.writeString(value.product);
  writer.writeString(value.org);
  // The version sits between org and admin, so these bytes do not start with a whole
  // MembershipContext although the first two fields agree.
  writer.writeU64(value.orgVersion);
  writer.writeString(value.admin);
}

GrantContext readGrantContext(ValueReader& reader) {
  GrantContext value;
  value.product = reader.readString();
  value.org = reader.readString();
  value.orgVersion = reader.readU64();
  value.admin = reader.readString();
  return value;
}

void write(ValueWriter& writer, const MembershipSecret& value) {
  writer.writeU64(value.version);
  writer.writeBytes(value.publicKey);
  writer.writeBytes(value.privateKey);
  writer.writeBytes(value.signSeed);
}

MembershipSecret readMembershipSecret(ValueReader& reader) {
  MembershipSecret value;
  value.version = reader.readU64();
  value.publicKey = reader.readBytes();
  value.privateKey = reader.readBytes();
  value.signSeed = reader.readBytes();
  return value;
}

void write(ValueWriter& writer, const NewRecoveryKey& value) {
  writer.writeBytes(value.bytes);
  writer.writeString(value.code);
}

NewRecoveryKey readNewRecoveryKey(ValueReader& reader) {
  NewRecoveryKey value;
  value.bytes = reader.readBytes();
  value.code = reader.readString();
  return value;
}

void write(ValueWriter& writer, const NotificationPreview& value) {
  writer.writeString(value.title);
  writer.writeString(value.body);
}

NotificationPreview readNotificationPreview(ValueReader& reader) {
  NotificationPreview value;
  value.title = reader.readString();
  value.body = reader.readString();
  return value;
}

void write(ValueWriter& writer, const PersonalKey& value) {
  writer.writeU64(value.version);
  writer.writeBytes(value.publicKey);
  writer.writeBytes(value.privateKey);
}

// The same three leading fields as MembershipSecret, without the seed. Lifting that record's bytes
// with this reader would leave the seed unread, and liftBuffer refuses leftover data.
PersonalKey readPersonalKey(ValueReader& reader) {
  PersonalKey value;
  value.version = reader.readU64();
  value.publicKey = reader.readBytes();
  value.privateKey = reader.readBytes();
  return value;
}

}  // namespace corvane::app::bridge
