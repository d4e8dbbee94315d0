#pragma once
// The two read-only texts for support: the running build's version, and a plain report of the
// model's state (build, device, connection, keys, the device store's events, one line per room).
// Neither holds anything secret: no keys, tokens or message text go into them.
#include <optional>
#include <string>
#include <vector>

#include "app/kit/http/ClientIdentity.h"
#include "app/model/AccountState.h"
#include "app/model/PresenceBoard.h"
#include "app/model/RoomDirectory.h"
#include "app/model/RoomHistories.h"

namespace corvane::app::model {

// What the report reads of the model: its parts as they are now, and this device's id (none
// without a session).
struct DiagnosticsState {
  const RoomDirectory& directory;
  const RoomHistories& histories;
  const PresenceBoard& presence;
  const AccountState& account;
  std::optional<std::string> deviceId;
};

// "<short version> (<build>)", "?" for a part the bundle lacks.
std::string appVersionText(const kit::ClientIdentity::Bundle& bundle);

// The support report of the model as it is now, with the device store's events as the settings
// keep them.
std::string diagnosticsReport(const DiagnosticsState& model, const std::vector<std::string>& storeEvents,
                              const kit::ClientIdentity::Bundle& bundle);

}  // namespace corvane::app::model
