/*
 * Describes a crash record in one line of text and compares two records by value. Both work on the
 * optional fields as they stand, so a field that was absent from the crash file is simply left out
 * of the text.
 */
#include "app/platform/CrashDiagnosticInfo.h"

#include <tuple>
#include <vector>

namespace corvane::app::platform {

std::optional<std::string> signalName(std::int64_t number) {
  switch (number) {
    case 4: return "SIGILL";
    case 5: return "SIGTRAP";
    case 6: return "SIGABRT";
    case 7: return "SIGBUS";
    case 8: return "SIGFPE";
    case 9: return "SIGKILL";
    case 11: return "SIGSEGV";
    default: return std::nullopt;
  }
}

std::string CrashDiagnosticInfo::summary() const {
  // An exception name wins over everything else, so the signal that ended the process is not
  // mentioned then. Without one, signal 11 with code 1 gives "Crash: signal 11 (SIGSEGV), code 1",
  // and a record with no fields gives "Crash".
  if (exceptionName) return exceptionMessage ? *exceptionName + ": " + *exceptionMessage : *exceptionName;
  std::vector<std::string> parts;
  if (signal) {
    std::string part = "signal " + std::to_string(*signal);
    if (auto name = signalName(*signal)) part += " (" + *name + ")";
    parts.push_back(std::move(part));
  }
  if (exceptionType) parts.push_back("exception type " + std::to_string(*exceptionType));
  if (exceptionCode) parts.push_back("code " + std::to_string(*exceptionCode));
  if (terminationReason && !terminationReason->empty()) parts.push_back(*terminationReason);
  std::string text = "Crash";
  for (std::size_t i = 0; i < parts.size(); ++i) text += (i == 0 ? ": " : ", ") + parts[i];
  return text;
}

bool CrashDiagnosticInfo::operator==(const CrashDiagnosticInfo& other) const {
  auto fields = [](const CrashDiagnosticInfo& info) {
    // The tuple holds references, so nothing is copied. A new field takes part in equality only
    // once it is listed here.
    return std::tie(info.exceptionType, info.exceptionCode, info.signal, info.terminationReason, info.exceptionName,
                    info.exceptionMessage, info.callStackJSON, info.buildNumber, info.osVersion, info.occurredAt);
  };
  return fields(*this) == fields(other);
}

}  // namespace corvane::app::platform
