#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "app/kit/http/Bytes.h"

namespace corvane::app::platform {

// One crash of an earlier run, as its crash file describes it.
struct CrashDiagnosticInfo {
  std::optional<std::int64_t> exceptionType;
  std::optional<std::int64_t> exceptionCode;
  std::optional<std::int64_t> signal;
  std::optional<std::string> terminationReason;
  std::optional<std::string> exceptionName;
  std::optional<std::string> exceptionMessage;
  std::optional<std::string> callStackJSON;
  std::optional<std::string> buildNumber;
  std::optional<std::string> osVersion;
  kit::Date occurredAt;

  // The claimed crash file this came from, deleted once its report is stored; not part of the
  // value (equality leaves it out).
  std::optional<std::filesystem::path> sourceFile;

  // "std::runtime_error: boom" for an uncaught exception; otherwise "Crash" and, after ": ",
  // the signal (with its name), exception type, code and termination reason that are present.
  std::string summary() const;

  bool operator==(const CrashDiagnosticInfo& other) const;
};

// The name of a Linux signal number among those a crash ends with ("SIGSEGV"), or absent.
std::optional<std::string> signalName(std::int64_t number);

}  // namespace corvane::app::platform
