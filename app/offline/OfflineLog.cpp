/*
 * Defines the logging category that the offline module's messages are written to.
 */
#include "app/offline/OfflineLog.h"

namespace corvane::app::offline {

Q_LOGGING_CATEGORY(lcOffline, "corvane.offline")

}  // namespace corvane::app::offline
