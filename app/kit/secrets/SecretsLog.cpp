/*
 * Defines the logging category that SecureStore writes its warnings to.
 */
#include "app/kit/secrets/SecretsLog.h"

namespace corvane::app::kit {
Q_LOGGING_CATEGORY(lcKitSecrets, "corvane.kit.secrets")
}  // namespace corvane::app::kit
