/*
 * Defines the logging category that spawnDetached writes task failures to.
 */
#include "app/async/AsyncLog.h"

namespace corvane::app::async {
Q_LOGGING_CATEGORY(lcAsync, "corvane.async")
}  // namespace corvane::app::async
