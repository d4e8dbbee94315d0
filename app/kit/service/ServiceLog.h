#pragma once

#include <QLoggingCategory>

// The log of service access and the chat socket ("corvane.kit.service"). Messages name what failed and why, never a
// token, key or other secret.
namespace corvane::app::kit {
Q_DECLARE_LOGGING_CATEGORY(lcKitService)
}  // namespace corvane::app::kit
