/*
 * Provides two window-modal sheets around a PinField, one to choose a PIN and one to confirm the
 * current one. Both share a frame and heading style, empty the field as soon as it reports six
 * digits, and run their callback before accepting. Choosing is decided at once by completeSetPin()
 * on the sheet's state, from which refresh() derives the texts. Confirming asks the lock and gets
 * its answer later through answered(), so further digits can arrive in between.
 */
#include "app/desktop/lock/PinSheets.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/async/Run.h"
#include "app/desktop/components/DesktopLog.h"
#include "app/desktop/components/TextLabels.h"
#include "app/desktop/components/TypeScale.h"
#include "app/desktop/components/WidgetLook.h"
#include "app/desktop/lock/PinField.h"
#include "app/look/Palette.h"

namespace corvane::app::desktop {
namespace {

constexpr int kSheetWidth = 420;
constexpr int kSheetHeight = 300;

// The sheet's frame: a canvas, its column of parts (24 points down), and "Cancel" at the bottom.
QVBoxLayout* sheetColumn(QDialog& sheet, const look::CurrentAppearance& appearance, const QString& title) {
  sheet.setWindowTitle(title);
  sheet.setAccessibleName(title);
  sheet.setWindowModality(Qt::WindowModal);
  sheet.setMinimumSize(kSheetWidth, kSheetHeight);
  fillBackground(appearance, &sheet, look::Palette::canvas);
  auto* outer = new QVBoxLayout(&sheet);
  auto* column = new QVBoxLayout;
  column->setSpacing(10);
  column->setContentsMargins(0, 24, 0, 0);
  // The stretch gives the column all the height that the buttons leave, which keeps Cancel at the
  // bottom.
  outer->addLayout(column, 1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, &sheet);
  QPushButton* cancel = buttons->button(QDialogButtonBox::Cancel);
  cancel->setText(QStringLiteral("Cancel"));
  cancel->setAccessibleName(QStringLiteral("Cancel"));
  // In a dialog, Enter presses an auto-default button, so without this Enter in the PIN field
  // could cancel the sheet.
  cancel->setAutoDefault(false);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &sheet, &QDialog::reject);
  outer->addWidget(buttons);
  return column;
}

// Made without text; the caller sets it through setNamedText(), so that the accessible name is set
// with it.
QLabel* headingLabel(const look::CurrentAppearance& appearance, QWidget& sheet) {
  QLabel* heading =
      textLabel(appearance, {}, textFont(look::TextStyle::title3, QFont::DemiBold), look::Palette::text, &sheet);
  heading->setWordWrap(true);
  heading->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  return heading;
}

void setNamedText(QLabel& label, const QString& text) {
  label.setText(text);
  label.setAccessibleName(text);
}

}  // namespace

SetPinView::SetPinView(const look::CurrentAppearance& appearance, std::function<void(const QString& pin)> onDone,
                       QWidget* parent)
    : QDialog(parent), appearance_(appearance), onDone_(std::move(onDone)) {
  QVBoxLayout* column = sheetColumn(*this, appearance, QStringLiteral("App lock PIN"));
  heading_ = headingLabel(appearance, *this);
  column->addWidget(heading_);
  explanation_ = plainLabel({}, this);
  explanation_->setFont(textFont(look::TextStyle::footnote));
  explanation_->setWordWrap(true);
  explanation_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  explanation_->setMinimumHeight(36);
  explanation_->setContentsMargins(24, 0, 24, 0);
  column->addWidget(explanation_);
  column->addSpacing(20);
  pin_ = new PinField(appearance, this);
  column->addWidget(pin_, 0, Qt::AlignHCenter);
  column->addSpacing(20);
  column->addStretch(1);
  connect(pin_, &PinField::completed, this, &SetPinView::complete);
  // The explanation's colour is resolved in refresh(), so a change of appearance has to run it
  // again.
  appearance.follow(this, [this] { refresh(); });
  pin_->setFocus(Qt::OtherFocusReason);
}

void SetPinView::complete(const QString& pin) {
  // completeSetPin() may change the state, so the count is copied first; comparing it afterwards
  // tells whether this entry was refused.
  const int shakes = state_.shakes;
  const std::optional<QString> chosen = completeSetPin(state_, pin);
  pin_->clear();
  if (chosen) {
    // The callback runs while the sheet is still open, and may be empty; the sheet is accepted
    // either way.
    if (onDone_) onDone_(*chosen);
    accept();
    return;
  }
  // An entry can leave the sheet open without being refused; then only the texts change and the
  // dots stay still.
  if (state_.shakes != shakes) pin_->shake();
  refresh();
}

void SetPinView::refresh() {
  setNamedText(*heading_, setPinHeading(state_));
  setNamedText(*explanation_, setPinExplanation(state_));
  // A message in the state marks the explanation as a warning, so it takes the danger colour.
  setTextColor(explanation_,
               appearance_.resolve(state_.message ? look::Palette::danger : look::Palette::secondaryText));
}

QString SetPinView::heading() const { return heading_->text(); }
QString SetPinView::explanation() const { return explanation_->text(); }

ConfirmPinView::ConfirmPinView(const look::CurrentAppearance& appearance, lock::ChatLock& lock, async::Executor& main,
                               std::function<void()> onConfirmed, QWidget* parent)
    : QDialog(parent), lock_(lock), main_(main), onConfirmed_(std::move(onConfirmed)) {
  QVBoxLayout* column = sheetColumn(*this, appearance, QStringLiteral("App lock"));
  QLabel* heading = headingLabel(appearance, *this);
  setNamedText(*heading, QStringLiteral("Enter your current PIN"));
  column->addWidget(heading);
  column->addSpacing(20);
  pin_ = new PinField(appearance, this);
  column->addWidget(pin_, 0, Qt::AlignHCenter);
  column->addSpacing(20);
  column->addStretch(1);
  connect(pin_, &PinField::completed, this, &ConfirmPinView::complete);
  pin_->setFocus(Qt::OtherFocusReason);
}

// The field stays enabled during the check, so another six digits can start a check of their own.
// A check that throws counts as not confirmed: the dots shake and the sheet stays open for another
// try.
void ConfirmPinView::complete(const QString& pin) {
  pin_->clear();
  tasks_.run<bool>(
      "confirming the app lock's PIN", lock_.confirmChange(pin.toStdString()),
      [this](bool confirmed) { answered(confirmed); }, [this](const std::exception_ptr&) { answered(false); });
}

void ConfirmPinView::answered(bool confirmed) {
  if (!confirmed) {
    pin_->shake();
    return;
  }
  // A second six typed while the first was checked must not confirm twice.
  if (confirmed_) return;
  // Set before the callback, so that an answer arriving while the callback runs is stopped as
  // well.
  confirmed_ = true;
  if (onConfirmed_) onConfirmed_();
  accept();
}

}  // namespace corvane::app::desktop
