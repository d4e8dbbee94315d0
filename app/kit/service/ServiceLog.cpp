/*
 * Defines the logging category once for every user of the header.
 */
#include "app/kit/service/ServiceLog.h"

namespace corvane::app::kit {
Q_LOGGING_CATEGORY(lcKitService, "corvane.kit.service")
}  // namespace corvane::app::kit
