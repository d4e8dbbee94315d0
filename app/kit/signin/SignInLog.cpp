/*
 * Defines the logging category that sign-in code passes to Qt's logging macros.
 */
#include "app/kit/signin/SignInLog.h"

namespace corvane::app::kit {
Q_LOGGING_CATEGORY(lcKitSignIn, "corvane.kit.signin")
}  // namespace corvane::app::kit
