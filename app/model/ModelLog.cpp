/*
 * Builds each report as one string and writes it in a single call, and hands a failure back so
 * that a caller can print and return it in one expression.
 */
#include "app/model/ModelLog.h"

#include <cstdio>
#include <string>

namespace corvane::app::model {

Q_LOGGING_CATEGORY(lcModel, "corvane.model", QtInfoMsg)

void printChatLine(std::string_view text) {
  const std::string line = "chat: " + std::string(text) + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

Failure printedFailure(std::string_view operation, Failure failure) {
  if (failure.shown()) printChatLine(std::string(operation) + ": " + failure.message);
  return failure;
}

}  // namespace corvane::app::model
