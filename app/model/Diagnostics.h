#pragma once
// The two read-only texts for support: the running build's version, and a plain report of the
// model's state (build, device, connection, keys, the device store's events, one line per room).
// Neither holds anything secret: no keys, tokens or message text go into them.
#include <string>
#include <vector>

#include "app/kit/http/ClientIdentity.h"

namespace corvane::app::model {

class AppModel;

// "<short version> (<build>)", "?" for a part the bundle lacks.
std::string appVersionText(const kit::ClientIdentity::Bundle& bundle);

// The support report of the model as it is now, with the device store's events as the settings
// keep them.
std::string diagnosticsReport(const AppModel& model, const std::vector<std::string>& storeEvents,
                              const kit::ClientIdentity::Bundle& bundle);

}  // namespace corvane::app::model
