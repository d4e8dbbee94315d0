#pragma once

#include <QLoggingCategory>

// The look's log ("corvane.look"): what keeps the application from following the desktop's
// appearance.
namespace corvane::app::look {
Q_DECLARE_LOGGING_CATEGORY(lcLook)
}  // namespace corvane::app::look
