/*
 * Defines the category object that the header only declares.
 */
#include "app/bridge/BridgeLog.h"

namespace corvane::app::bridge {
Q_LOGGING_CATEGORY(lcBridge, "corvane.bridge")
}  // namespace corvane::app::bridge
