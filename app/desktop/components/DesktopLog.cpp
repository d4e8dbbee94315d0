/*
 * Builds one warning line from a failure, with status and code added when present; the exception
 * overload converts to a Failure first, so both pass the same shown() test.
 */
#include "app/desktop/components/DesktopLog.h"

#include <string>

namespace corvane::app::desktop {

Q_LOGGING_CATEGORY(lcDesktop, "corvane.desktop")

void logFailure(std::string_view operation, const model::Failure& failure) {
  if (!failure.shown()) return;
  std::string line(operation);
  line += " failed (";
  line += model::kindName(failure.kind);
  if (failure.status) line += ", status " + std::to_string(*failure.status);
  if (failure.code) line += ", code " + *failure.code;
  line += "): ";
  line += failure.message;
  // noquote stops QDebug from putting the QString in quotes and escaping its characters.
  qCWarning(lcDesktop).noquote() << QString::fromStdString(line);
}

void logFailure(std::string_view operation, const std::exception_ptr& failure) {
  if (failure) logFailure(operation, model::Failure::of(failure));
}

}  // namespace corvane::app::desktop
