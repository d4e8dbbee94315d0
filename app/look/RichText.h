#pragma once
// The rich text of styled runs, for a text view. Every run's text and every link target is
// escaped, so a message never becomes mark-up, an image or a resource.
#include <optional>
#include <vector>

#include <QColor>
#include <QString>

#include "app/look/Color.h"
#include "app/look/TextStyling.h"

namespace corvane::app::look {

// The colour behind a run in the appearance; none for no background.
std::optional<QColor> runBackgroundColor(RunBackground background, Appearance appearance);

// The runs as Qt rich text (one paragraph that keeps white space and line breaks as written).
QString richText(const std::vector<TextRun>& runs, Appearance appearance);

}  // namespace corvane::app::look
