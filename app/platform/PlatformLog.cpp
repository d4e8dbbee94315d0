/*
 * Gives the declared logging category its one definition and its name.
 */
#include "app/platform/PlatformLog.h"

namespace corvane::app::platform {
Q_LOGGING_CATEGORY(lcPlatform, "corvane.platform")
}  // namespace corvane::app::platform
