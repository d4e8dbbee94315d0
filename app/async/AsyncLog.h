#pragma once

#include <QLoggingCategory>

// The log of the application's tasks ("corvane.async"): failures no awaiting caller receives.
// Messages never carry a token, key or other secret.
namespace corvane::app::async {
Q_DECLARE_LOGGING_CATEGORY(lcAsync)
}  // namespace corvane::app::async
