#pragma once

#include "app/bridge/RoomRecords.h"
#include "app/bridge/ValueReader.h"
#include "app/bridge/ValueWriter.h"

// Encoders and decoders of the room and key-package objects' records: fields in declaration
// order, sequences with their count, optionals with their tag.
namespace corvane::app::bridge {

void write(ValueWriter& writer, const Authority& value);
void write(ValueWriter& writer, const DeviceKeys& value);
void write(ValueWriter& writer, const Candidate& value);
void write(ValueWriter& writer, const CommitRequest& value);
void write(ValueWriter& writer, const CommitOutput& value);
void write(ValueWriter& writer, const Committer& value);
void write(ValueWriter& writer, const DeviceChange& value);
void write(ValueWriter& writer, const Encrypted& value);
void write(ValueWriter& writer, const Envelope& value);
void write(ValueWriter& writer, const Leaf& value);
void write(ValueWriter& writer, const Member& value);
void write(ValueWriter& writer, const MembershipPair& value);
void write(ValueWriter& writer, const NumberedKey& value);

[[nodiscard]] Authority readAuthority(ValueReader& reader);
[[nodiscard]] DeviceKeys readDeviceKeys(ValueReader& reader);
[[nodiscard]] Candidate readCandidate(ValueReader& reader);
[[nodiscard]] CommitRequest readCommitRequest(ValueReader& reader);
[[nodiscard]] CommitOutput readCommitOutput(ValueReader& reader);
[[nodiscard]] Committer readCommitter(ValueReader& reader);
[[nodiscard]] DeviceChange readDeviceChange(ValueReader& reader);
[[nodiscard]] Encrypted readEncrypted(ValueReader& reader);
[[nodiscard]] Envelope readEnvelope(ValueReader& reader);
[[nodiscard]] Leaf readLeaf(ValueReader& reader);
[[nodiscard]] Member readMember(ValueReader& reader);
[[nodiscard]] MembershipPair readMembershipPair(ValueReader& reader);
[[nodiscard]] NumberedKey readNumberedKey(ValueReader& reader);

}  // namespace corvane::app::bridge
