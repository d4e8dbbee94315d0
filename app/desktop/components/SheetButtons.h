#pragma once
// The buttons at the foot of an editing sheet.
#include <functional>

class QBoxLayout;
class QDialog;
class QPushButton;

namespace corvane::app::desktop {

// Adds the row of "Cancel" and "Save" to `column`: Cancel (and Escape) rejects the sheet, Save is
// the default button and runs `save`; neither presses itself on Return from a field. Answers Save,
// for the sheet to enable it while its entry is complete.
QPushButton* addCancelSave(QDialog* sheet, QBoxLayout* column, std::function<void()> save);

}  // namespace corvane::app::desktop
