#pragma once
// The buttons at the foot of a sheet: "Cancel", which rejects it (as Escape does), and the
// confirming button, the sheet's default.
#include <functional>

#include <QString>

class QBoxLayout;
class QDialog;
class QDialogButtonBox;
class QPushButton;

namespace corvane::app::desktop {

struct SheetButtons {
  QDialogButtonBox* box = nullptr;
  QPushButton* cancel = nullptr;
  QPushButton* confirm = nullptr;
};
// "Cancel" and the confirming button named `confirmText`, in the platform's order; Cancel never
// presses itself on Return. The caller places the box and connects the confirming button.
SheetButtons makeSheetButtons(QDialog* sheet, const QString& confirmText);

// The editors' row of "Cancel" and "Save", added to `column`: Save runs `save` and, like Cancel,
// never presses itself on Return from a field. Answers Save, for the sheet to enable it while its
// entry is complete.
QPushButton* addCancelSave(QDialog* sheet, QBoxLayout* column, std::function<void()> save);

}  // namespace corvane::app::desktop
