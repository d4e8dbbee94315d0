/*
 * Encodes and decodes the room and key-package records field by field, with one write and one read
 * function for each type. Only values reach the writer, no field names, so a reader has to ask for
 * the same types in the same order as its writer. That order is also the one in the type's fields
 * list in RoomRecords.h, so a change to one has to be made in all three. CommitOutput nests other
 * records and hands each element to that type's own codec.
 */
#include "app/bridge/RoomRecordCodec.h"

namespace corvane::app::bridge {
namespace {

// Element callback shared by the byte-string sequences (adds, keyRecords) and the optional
// welcome; readBytesElement has to stay its mirror.
void writeBytesElement(ValueWriter& writer, const Bytes& bytes) { writer.writeBytes(bytes); }
Bytes readBytesElement(ValueReader& reader) { return reader.readBytes(); }

// The write call depends on T, so it is resolved by the element's type at instantiation; that is
// how Envelope and DeviceChange elements each get their own encoding from one template.
template <class T>
void writeEach(ValueWriter& writer, const std::vector<T>& values) {
  writer.writeSequence(values, [](ValueWriter& w, const T& value) { write(w, value); });
}

}  // namespace

void write(ValueWriter& writer, const Authority& value) {
  writer.writeString(value.product);
  writer.writeString(value.org);
  writer.writeBytes(value.certPublicKey);
}

Authority readAuthority(ValueReader& reader) {
  Authority value;
  value.product = reader.readString();
  value.org = reader.readString();
  value.certPublicKey = reader.readBytes();
  return value;
}

void write(ValueWriter& writer, const DeviceKeys& value) {
  writer.writeString(value.user);
  writer.writeString(value.device);
  writer.writeBytes(value.seed);
  writer.writeBytes(value.certificate);
}

DeviceKeys readDeviceKeys(ValueReader& reader) {
  DeviceKeys value;
  value.user = reader.readString();
  value.device = reader.readString();
  value.seed = reader.readBytes();
  value.certificate = reader.readBytes();
  return value;
}

// The device id comes before the user id here, the reverse of DeviceKeys. Both are strings, so
// reading them in the wrong order would raise no error and only exchange the two.
void write(ValueWriter& writer, const Candidate& value) {
  writer.writeString(value.device);
  writer.writeString(value.user);
  writer.writeString(value.kind);
  writer.writeBytes(value.signatureKey);
}

Candidate readCandidate(ValueReader& reader) {
  Candidate value;
  value.device = reader.readString();
  value.user = reader.readString();
  value.kind = reader.readString();
  value.signatureKey = reader.readBytes();
  return value;
}

// With adds {A, B}, removeLeaves {3}, rotate true and an empty keepOut, this writes a sequence of
// two byte strings, a sequence holding the u32 3, the bool, the i64 time and a sequence without
// elements. The empty list is still written, because the reader asks for all five fields every
// time.
void write(ValueWriter& writer, const CommitRequest& value) {
  writer.writeSequence(value.adds, writeBytesElement);
  writer.writeSequence(value.removeLeaves, [](ValueWriter& w, std::uint32_t leaf) { w.writeU32(leaf); });
  writer.writeBool(value.rotate);
  writer.writeI64(value.now);
  writer.writeSequence(value.keepOut, [](ValueWriter& w, const std::string& device) { w.writeString(device); });
}

// The record is a local, so when a read throws part way the caller gets the exception and no
// half-filled request.
CommitRequest readCommitRequest(ValueReader& reader) {
  CommitRequest value;
  value.adds = reader.readSequence(readBytesElement);
  value.removeLeaves = reader.readSequence([](ValueReader& r) { return r.readU32(); });
  value.rotate = reader.readBool();
  value.now = reader.readI64();
  value.keepOut = reader.readSequence([](ValueReader& r) { return r.readString(); });
  return value;
}

void write(ValueWriter& writer, const CommitOutput& value) {
  writer.writeBytes(value.commit);
  writer.writeBytes(value.groupInfo);
  // An absent welcome still goes through writeOptional, so the reader can tell it from an empty
  // byte string and finds keyRecords right after it.
  writer.writeOptional(value.welcome, writeBytesElement);
  writer.writeSequence(value.keyRecords, writeBytesElement);
  writeEach(writer, value.envelopes);
  writeEach(writer, value.changes);
}

CommitOutput readCommitOutput(ValueReader& reader) {
  CommitOutput value;
  value.commit = reader.readBytes();
  value.groupInfo = reader.readBytes();
  value.welcome = reader.readOptional(readBytesElement);
  value.keyRecords = reader.readSequence(readBytesElement);
  value.envelopes = reader.readSequence(readEnvelope);
  value.changes = reader.readSequence(readDeviceChange);
  return value;
}

void write(ValueWriter& writer, const Committer& value) {
  writer.writeBytes(value.commit);
  writer.writeString(value.device);
  writer.writeBytes(value.signatureKey);
}

Committer readCommitter(ValueReader& reader) {
  Committer value;
  value.commit = reader.readBytes();
  value.device = reader.readString();
  value.signatureKey = reader.readBytes();
  return value;
}

void write(ValueWriter& writer, const DeviceChange& value) {
  writer.writeString(value.device);
  writer.writeString(value.user);
  writer.writeBool(value.added);
  writer.writeBool(value.admitted);
}

DeviceChange readDeviceChange(ValueReader& reader) {
  DeviceChange value;
  value.device = reader.readString();
  value.user = reader.readString();
  value.added = reader.readBool();
  value.admitted = reader.readBool();
  return value;
}

void write(ValueWriter& writer, const Encrypted& value) {
  writer.writeU64(value.epoch);
  writer.writeBytes(value.record);
}

Encrypted readEncrypted(ValueReader& reader) {
  Encrypted value;
  value.epoch = reader.readU64();
  value.record = reader.readBytes();
  return value;
}

// version and generation are two u64 values in a row, told apart by position alone.
void write(ValueWriter& writer, const Envelope& value) {
  writer.writeString(value.user);
  writer.writeU64(value.version);
  writer.writeU64(value.generation);
  writer.writeBytes(value.sealed);
}

Envelope readEnvelope(ValueReader& reader) {
  Envelope value;
  value.user = reader.readString();
  value.version = reader.readU64();
  value.generation = reader.readU64();
  value.sealed = reader.readBytes();
  return value;
}

// The leaf index is a u32, the same width as the entries of CommitRequest.removeLeaves, so an
// index read here fits there unchanged.
void write(ValueWriter& writer, const Leaf& value) {
  writer.writeU32(value.leaf);
  writer.writeString(value.device);
  writer.writeString(value.user);
  writer.writeString(value.kind);
  writer.writeBytes(value.signatureKey);
}

Leaf readLeaf(ValueReader& reader) {
  Leaf value;
  value.leaf = reader.readU32();
  value.device = reader.readString();
  value.user = reader.readString();
  value.kind = reader.readString();
  value.signatureKey = reader.readBytes();
  return value;
}

void write(ValueWriter& writer, const Member& value) {
  writer.writeString(value.user);
  writer.writeU64(value.version);
  writer.writeBytes(value.publicKey);
}

Member readMember(ValueReader& reader) {
  Member value;
  value.user = reader.readString();
  value.version = reader.readU64();
  value.publicKey = reader.readBytes();
  return value;
}

void write(ValueWriter& writer, const MembershipPair& value) {
  writer.writeU64(value.version);
  writer.writeBytes(value.privateKey);
  writer.writeBytes(value.publicKey);
}

MembershipPair readMembershipPair(ValueReader& reader) {
  MembershipPair value;
  value.version = reader.readU64();
  value.privateKey = reader.readBytes();
  value.publicKey = reader.readBytes();
  return value;
}

// number may be a generation or an epoch and the encoding does not say which, so both sides have
// to know from the call.
void write(ValueWriter& writer, const NumberedKey& value) {
  writer.writeU64(value.number);
  writer.writeBytes(value.key);
}

NumberedKey readNumberedKey(ValueReader& reader) {
  NumberedKey value;
  value.number = reader.readU64();
  value.key = reader.readBytes();
  return value;
}

}  // namespace corvane::app::bridge
