#pragma once

#include <QLoggingCategory>

// The log of the core boundary ("corvane.bridge"): failures of the application's host objects that
// reach the core only as an unexpected error. Messages name what failed, never a key or token.
namespace corvane::app::bridge {
Q_DECLARE_LOGGING_CATEGORY(lcBridge)
}  // namespace corvane::app::bridge
