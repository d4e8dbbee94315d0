/*
 * Defines, once for the program, the logging category its header declares.
 */
#include "app/kit/http/HttpLog.h"

namespace corvane::app::kit {
Q_LOGGING_CATEGORY(lcKitHttp, "corvane.kit.http")
}  // namespace corvane::app::kit
