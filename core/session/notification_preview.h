#pragma once

#include <optional>
#include <string_view>

#include "account/store.h"
#include "ffi_types/core_records.h"

namespace corvane::session {

// The title and body of a push (its data as JSON), decrypted from what this device's store holds,
// without a session: none whenever no preview can be made, and the host shows its own text. The
// store is only read.
std::optional<ffi_types::NotificationPreview> notification_preview(account::Store& store, std::string_view push_json);

}  // namespace corvane::session
