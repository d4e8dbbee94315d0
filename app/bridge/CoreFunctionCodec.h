/*
 * Gives the record decoders names as constexpr pointers to readRecord instances, so that one can
 * serve as a template argument, as in throwing<readKeyPair>, or as a plain reader for liftBuffer.
 */
#pragma once

#include "app/bridge/CoreFunctionRecords.h"
#include "app/bridge/RecordFields.h"
#include "app/bridge/ValueReader.h"
#include "app/bridge/ValueWriter.h"

// Decoders of the key functions' records, by their field lists; write(writer, record) encodes them
// (RecordFields.h).
namespace corvane::app::bridge {

// The field order in fields(self) decides how the bytes are read, so reordering a record's list
// changes its decoder here too.
inline constexpr auto readKeyMaterial = &readRecord<KeyMaterial>;
inline constexpr auto readKeyPair = &readRecord<KeyPair>;
inline constexpr auto readLinkQr = &readRecord<LinkQr>;
inline constexpr auto readMembershipContext = &readRecord<MembershipContext>;
inline constexpr auto readGrantContext = &readRecord<GrantContext>;
inline constexpr auto readMembershipSecret = &readRecord<MembershipSecret>;
inline constexpr auto readNewRecoveryKey = &readRecord<NewRecoveryKey>;
inline constexpr auto readNotificationPreview = &readRecord<NotificationPreview>;
inline constexpr auto readPersonalKey = &readRecord<PersonalKey>;

}  // namespace corvane::app::bridge
