/*
 * Defines the logging category that the header only declares.
 */
#include "app/offline/BackgroundSyncLog.h"

namespace corvane::app::offline {

Q_LOGGING_CATEGORY(lcBackgroundSync, "corvane.offline.sync")

}  // namespace corvane::app::offline
