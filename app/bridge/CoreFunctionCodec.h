#pragma once

#include "app/bridge/CoreFunctionRecords.h"
#include "app/bridge/ValueReader.h"
#include "app/bridge/ValueWriter.h"

// Encoders and decoders of the key functions' records: fields in declaration order.
namespace corvane::app::bridge {

void write(ValueWriter& writer, const KeyMaterial& value);
void write(ValueWriter& writer, const KeyPair& value);
void write(ValueWriter& writer, const LinkQr& value);
void write(ValueWriter& writer, const MembershipContext& value);
void write(ValueWriter& writer, const GrantContext& value);
void write(ValueWriter& writer, const MembershipSecret& value);
void write(ValueWriter& writer, const NewRecoveryKey& value);
void write(ValueWriter& writer, const NotificationPreview& value);
void write(ValueWriter& writer, const PersonalKey& value);

[[nodiscard]] KeyMaterial readKeyMaterial(ValueReader& reader);
[[nodiscard]] KeyPair readKeyPair(ValueReader& reader);
[[nodiscard]] LinkQr readLinkQr(ValueReader& reader);
[[nodiscard]] MembershipContext readMembershipContext(ValueReader& reader);
[[nodiscard]] GrantContext readGrantContext(ValueReader& reader);
[[nodiscard]] MembershipSecret readMembershipSecret(ValueReader& reader);
[[nodiscard]] NewRecoveryKey readNewRecoveryKey(ValueReader& reader);
[[nodiscard]] NotificationPreview readNotificationPreview(ValueReader& reader);
[[nodiscard]] PersonalKey readPersonalKey(ValueReader& reader);

}  // namespace corvane::app::bridge
