#include "app/desktop/lock/OwnerPasswordDialog.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <span>

#include "app/desktop/components/WidgetLook.h"
#include "app/desktop/components/WrappingText.h"
#include "app/look/CurrentAppearance.h"
#include "app/look/Palette.h"

namespace corvane::app::desktop {
namespace {

void setNamed(WrappingText& label, const QString& text) {
  label.setPlainText(text);
  label.setAccessibleName(text);
  label.setVisible(!text.isEmpty());
}

// Centres `dialog`, at its laid-out size, on the window it opens over while that window shows, else
// on the screen (a hidden window's geometry would put it in the screen's corner).
void centre(QDialog& dialog, QWidget* over) {
  dialog.adjustSize();
  QRect area;
  if (over != nullptr && over->window()->isVisible()) {
    area = over->window()->frameGeometry();
  } else {
    QScreen* screen = over != nullptr ? over->screen() : QGuiApplication::primaryScreen();
    if (screen != nullptr) area = screen->availableGeometry();
  }
  if (area.isEmpty()) return;
  dialog.move(area.center() - QPoint(dialog.width() / 2, dialog.height() / 2));
}

// The authentication stack's own question, except its bare "Password:", which here can only mean
// the login password: said so, as the rest of the program names it.
QString ownerQuestion(const std::string& message, bool echo) {
  QString question = QString::fromStdString(message);
  QString bare = question.trimmed();
  if (bare.endsWith(QLatin1Char(':'))) bare.chop(1);
  if (!echo && bare.trimmed().compare(QStringLiteral("Password"), Qt::CaseInsensitive) == 0) {
    return QStringLiteral("Login password");
  }
  return question;
}

}  // namespace

OwnerPasswordDialog::OwnerPasswordDialog(std::function<QWidget*()> window) : window_(std::move(window)) {}

OwnerPasswordDialog::~OwnerPasswordDialog() { close(); }

QDialog* OwnerPasswordDialog::open(const std::string& reason) {
  if (dialog_) return dialog_;
  QWidget* over = window_ ? window_() : QApplication::activeWindow();
  auto* dialog = new QDialog(over);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowModality(over ? Qt::WindowModal : Qt::ApplicationModal);
  dialog->setWindowTitle(QStringLiteral("Corvane Chat"));
  dialog->setAccessibleName(QStringLiteral("Corvane Chat"));
  dialog->setMinimumWidth(360);
  auto* column = new QVBoxLayout(dialog);
  auto* reasonLabel = new WrappingText(dialog);
  QFont bold = reasonLabel->font();
  bold.setBold(true);
  reasonLabel->setFont(bold);
  setNamed(*reasonLabel, QString::fromStdString(reason));
  column->addWidget(reasonLabel);
  question_ = new WrappingText(dialog);
  column->addWidget(question_);
  field_ = new QLineEdit(dialog);
  field_->setEchoMode(QLineEdit::Password);
  field_->setContextMenuPolicy(Qt::NoContextMenu);
  field_->setAccessibleName(QStringLiteral("Password"));
  column->addWidget(field_);
  note_ = new WrappingText(dialog);
  note_->setVisible(false);
  column->addWidget(note_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel | QDialogButtonBox::Ok, dialog);
  buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
  buttons->button(QDialogButtonBox::Ok)->setAccessibleName(QStringLiteral("OK"));
  buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Cancel"));
  buttons->button(QDialogButtonBox::Cancel)->setAccessibleName(QStringLiteral("Cancel"));
  column->addWidget(buttons);
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, [this] { finish(true); });
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, [this] { finish(false); });
  // Escape and the window's close button cancel as well.
  QObject::connect(dialog, &QDialog::rejected, dialog, [this] { finish(false); });
  dialog_ = dialog;
  over_ = over;
  return dialog;
}

void OwnerPasswordDialog::present() {
  QDialog* const dialog = dialog_.data();
  if (dialog == nullptr || dialog->isVisible()) return;
  // Shown once its texts are in, so that it opens centred at its full size.
  centre(*dialog, over_.data());
  dialog->open();
}

void OwnerPasswordDialog::ask(const platform::OwnerPasswordRequest& request, Answer answer) {
  open(request.reason);
  answer_ = std::move(answer);
  setNamed(*question_, ownerQuestion(request.message, request.echo));
  field_->setEchoMode(request.echo ? QLineEdit::Normal : QLineEdit::Password);
  field_->setEnabled(true);
  field_->clear();
  present();
  field_->setFocus(Qt::OtherFocusReason);
}

void OwnerPasswordDialog::inform(const std::string& reason, const std::string& text, bool isError) {
  open(reason);
  setNamed(*note_, QString::fromStdString(text));
  QPalette palette = note_->palette();
  palette.setColor(QPalette::WindowText, isError ? look::Palette::danger.resolve(look::CurrentAppearance::ofPalette(dialog_->palette()))
                                            : dialog_->palette().color(QPalette::WindowText));
  note_->setPalette(palette);
  // A message without a question waits for nothing typed.
  if (!answer_) field_->setEnabled(false);
  present();
}

void OwnerPasswordDialog::finish(bool confirmed) {
  if (!dialog_) return;
  Answer answer = std::move(answer_);
  answer_ = nullptr;
  std::optional<secure::SecretBuffer> typed;
  if (confirmed) {
    QByteArray bytes = field_->text().toUtf8();
    typed.emplace(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())));
    bytes.fill('\0');
  }
  field_->clear();
  close();
  // Only a message shown, nothing asked: OK or Cancel just closed it.
  if (answer) answer(std::move(typed));
}

void OwnerPasswordDialog::close() {
  answer_ = nullptr;
  if (!dialog_) return;
  QPointer<QDialog> dialog = dialog_;
  dialog_ = nullptr;
  question_ = nullptr;
  note_ = nullptr;
  field_ = nullptr;
  // Closing rejects, which finds no dialog and answers no one.
  dialog->close();
}

}  // namespace corvane::app::desktop
