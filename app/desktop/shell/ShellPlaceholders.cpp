#include "app/desktop/shell/ShellPlaceholders.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

namespace corvane::app::desktop {
namespace {

QLabel* plainPlaceholderText(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignCenter);
  label->setAccessibleName(text);
  return label;
}

}  // namespace

QDialog* makeLinkPromptPlaceholder(const bridge::LinkPrompt& prompt, QWidget* parent) {
  auto* sheet = new QDialog(parent);
  sheet->setWindowModality(Qt::WindowModal);
  sheet->setAccessibleName(QStringLiteral("Link a device"));
  auto* layout = new QVBoxLayout(sheet);
  // The device's name comes from the service: plain text only.
  layout->addWidget(plainPlaceholderText(
      QStringLiteral("A new device wants to sign in: ") + QString::fromStdString(prompt.device), sheet));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, sheet);
  QObject::connect(buttons, &QDialogButtonBox::rejected, sheet, &QDialog::reject);
  layout->addWidget(buttons);
  return sheet;
}

}  // namespace corvane::app::desktop
