#pragma once
// The desktop's log ("corvane.desktop"): one warning for each failure that a screen catches and
// would otherwise lose, naming the operation and the failure's kind, status and sentence. Never a
// key, token, message text or anything else a person wrote. A cancellation logs nothing.
#include <QLoggingCategory>
#include <exception>
#include <string_view>

#include "app/model/Failure.h"

namespace corvane::app::desktop {

Q_DECLARE_LOGGING_CATEGORY(lcDesktop)

// Logs "<operation> failed (<kind>[, status <n>][, code <c>]): <sentence>" unless the failure is a
// cancellation.
void logFailure(std::string_view operation, const model::Failure& failure);
// The same for a thrown failure, read as model::Failure::of reads it; a null pointer logs nothing.
void logFailure(std::string_view operation, const std::exception_ptr& failure);

}  // namespace corvane::app::desktop
