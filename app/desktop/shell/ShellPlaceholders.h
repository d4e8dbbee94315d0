#pragma once
// Screens of other parts of the application that the shell shows before they land: the sheet of a
// device-link prompt.
#include <QDialog>
#include <QWidget>
#include <memory>

#include "app/bridge/SessionRecords.h"

namespace corvane::app::desktop {

// A window-modal sheet over `parent` that tells of the prompt and only closes.
QDialog* makeLinkPromptPlaceholder(const bridge::LinkPrompt& prompt, QWidget* parent);

}  // namespace corvane::app::desktop
