#pragma once

#include <QLoggingCategory>

// The log of the kit's HTTP layer ("corvane.kit.http"). Messages name what failed and why, never a token, key or
// other secret.
namespace corvane::app::kit {
Q_DECLARE_LOGGING_CATEGORY(lcKitHttp)
}  // namespace corvane::app::kit
