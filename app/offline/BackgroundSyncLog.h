#pragma once

#include <QLoggingCategory>

namespace corvane::app::offline {

// The log of the network path monitor and the background sync ("corvane.offline.sync"): what failed
// and why, never a secret.
Q_DECLARE_LOGGING_CATEGORY(lcBackgroundSync)

}  // namespace corvane::app::offline
