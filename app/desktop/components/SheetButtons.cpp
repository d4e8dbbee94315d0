/*
 * Builds the button row of a dialog, with Cancel already wired to reject() and the confirming
 * button left for the caller to connect. addCancelSave() connects it to its save callback; a click
 * on Save runs only that and does not close the sheet by itself.
 */
#include "app/desktop/components/SheetButtons.h"

#include <utility>

#include <QBoxLayout>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>

namespace corvane::app::desktop {

SheetButtons makeSheetButtons(QDialog* sheet, const QString& confirmText) {
  SheetButtons buttons;
  buttons.box = new QDialogButtonBox(sheet);
  buttons.cancel = buttons.box->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
  buttons.cancel->setAccessibleName(QStringLiteral("Cancel"));
  buttons.cancel->setAutoDefault(false);
  buttons.confirm = buttons.box->addButton(confirmText, QDialogButtonBox::AcceptRole);
  buttons.confirm->setAccessibleName(confirmText);
  buttons.confirm->setDefault(true);
  QObject::connect(buttons.box, &QDialogButtonBox::rejected, sheet, &QDialog::reject);
  return buttons;
}

QPushButton* addCancelSave(QDialog* sheet, QBoxLayout* column, std::function<void()> save) {
  const SheetButtons buttons = makeSheetButtons(sheet, QStringLiteral("Save"));
  // The explicit default set earlier stays, so Enter can still press Save.
  buttons.confirm->setAutoDefault(false);
  column->addWidget(buttons.box);
  QObject::connect(buttons.confirm, &QPushButton::clicked, sheet, [save = std::move(save)] { save(); });
  return buttons.confirm;
}

}  // namespace corvane::app::desktop
