#pragma once

#include <QLoggingCategory>

// The log of reports, crash capture and updates ("corvane.platform"). Messages name what failed
// and why, never a token, key or other secret.
namespace corvane::app::platform {
Q_DECLARE_LOGGING_CATEGORY(lcPlatform)
}  // namespace corvane::app::platform
