/*
 * Names one decoder per room or key-package record, each a pointer to readRecord for that type,
 * which creates the record and fills it in fields order. As plain function pointers they can be
 * called directly or passed as the element reader of a sequence or optional.
 */
#pragma once

#include "app/bridge/RecordFields.h"
#include "app/bridge/RoomRecords.h"
#include "app/bridge/ValueReader.h"
#include "app/bridge/ValueWriter.h"

// Decoders of the room and key-package objects' records, by their field lists; write(writer,
// record) encodes them (RecordFields.h).
namespace corvane::app::bridge {

// readRecord requires FieldListed, so a type without a usable fields list stops the build here,
// not at a later call.
inline constexpr auto readAuthority = &readRecord<Authority>;
inline constexpr auto readDeviceKeys = &readRecord<DeviceKeys>;
inline constexpr auto readCandidate = &readRecord<Candidate>;
inline constexpr auto readCommitRequest = &readRecord<CommitRequest>;
inline constexpr auto readCommitOutput = &readRecord<CommitOutput>;
inline constexpr auto readCommitter = &readRecord<Committer>;
inline constexpr auto readDeviceChange = &readRecord<DeviceChange>;
inline constexpr auto readEncrypted = &readRecord<Encrypted>;
inline constexpr auto readEnvelope = &readRecord<Envelope>;
inline constexpr auto readLeaf = &readRecord<Leaf>;
inline constexpr auto readMember = &readRecord<Member>;
inline constexpr auto readMembershipPair = &readRecord<MembershipPair>;
inline constexpr auto readNumberedKey = &readRecord<NumberedKey>;

}  // namespace corvane::app::bridge
