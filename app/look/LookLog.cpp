/*
 * Defines the logging category that the look's warnings are written to.
 */
#include "app/look/LookLog.h"

namespace corvane::app::look {
Q_LOGGING_CATEGORY(lcLook, "corvane.look")
}  // namespace corvane::app::look
