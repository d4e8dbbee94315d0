#pragma once
// What the model reports outside its fields: the one-line "chat: …" reports of failures that no
// screen shows, on standard output, and its debug log ("corvane.model", off unless enabled with
// QT_LOGGING_RULES). Neither ever carries a key or token.
#include <QLoggingCategory>
#include <string_view>

#include "app/model/Failure.h"

namespace corvane::app::model {

Q_DECLARE_LOGGING_CATEGORY(lcModel)

// Writes "chat: " and the text as one line to standard output, flushed.
void printChatLine(std::string_view text);

// Prints "chat: <operation>: <sentence>" unless the failure is a cancellation; answers the failure.
Failure printedFailure(std::string_view operation, Failure failure);

}  // namespace corvane::app::model
