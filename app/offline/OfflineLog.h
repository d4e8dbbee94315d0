#pragma once

#include <QLoggingCategory>

namespace corvane::app::offline {

// The offline module's log ("corvane.offline"): what failed and why, never a secret.
Q_DECLARE_LOGGING_CATEGORY(lcOffline)

}  // namespace corvane::app::offline
