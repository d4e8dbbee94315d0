#pragma once

#include <QLoggingCategory>

// The log of the kit's keychain and stores ("corvane.kit.secrets"). Messages name what failed and why, never a token,
// key or other secret.
namespace corvane::app::kit {
Q_DECLARE_LOGGING_CATEGORY(lcKitSecrets)
}  // namespace corvane::app::kit
