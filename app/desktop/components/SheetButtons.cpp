#include "app/desktop/components/SheetButtons.h"

#include <utility>

#include <QBoxLayout>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>

namespace corvane::app::desktop {

QPushButton* addCancelSave(QDialog* sheet, QBoxLayout* column, std::function<void()> save) {
  auto* buttons = new QDialogButtonBox(sheet);
  QPushButton* cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
  cancel->setAccessibleName(QStringLiteral("Cancel"));
  cancel->setAutoDefault(false);
  QPushButton* saveButton = buttons->addButton(QStringLiteral("Save"), QDialogButtonBox::AcceptRole);
  saveButton->setAccessibleName(QStringLiteral("Save"));
  saveButton->setAutoDefault(false);
  saveButton->setDefault(true);
  column->addWidget(buttons);
  QObject::connect(buttons, &QDialogButtonBox::rejected, sheet, &QDialog::reject);
  QObject::connect(saveButton, &QPushButton::clicked, sheet, [save = std::move(save)] { save(); });
  return saveButton;
}

}  // namespace corvane::app::desktop
