#pragma once

#include <QLoggingCategory>

// The log of the sign-in session ("corvane.kit.signin"). Messages name what failed and why, never a token, key or
// other secret.
namespace corvane::app::kit {
Q_DECLARE_LOGGING_CATEGORY(lcKitSignIn)
}  // namespace corvane::app::kit
