#include "app/desktop/lock/PinField.h"

#include <QMouseEvent>
#include <QPainter>

#include "app/desktop/lock/PinEntryRules.h"
#include "app/look/Palette.h"

namespace corvane::app::desktop {
namespace {

constexpr int kDot = 16;
constexpr int kDotSpacing = 14;
constexpr qreal kDotStroke = 2;
// Room either side for the shake's ten points.
constexpr int kShakeRoom = 12;

}  // namespace

PinField::PinField(const look::CurrentAppearance& appearance, QWidget* parent)
    : QLineEdit(parent), appearance_(appearance) {
  // The text never shows and never leaves by the clipboard: no selection, copy or menu.
  setEchoMode(QLineEdit::Password);
  setContextMenuPolicy(Qt::NoContextMenu);
  setFrame(false);
  setAttribute(Qt::WA_InputMethodEnabled, false);
  setAccessibleName(pinAccessibleName(0));
  setFocusPolicy(Qt::StrongFocus);
  connect(&shake_, &ShakeEffect::moved, this, qOverload<>(&QWidget::update));
  connect(this, &QLineEdit::textChanged, this, &PinField::filter);
  connect(&appearance_, &look::CurrentAppearance::changed, this, qOverload<>(&QWidget::update));
}

QSize PinField::sizeHint() const {
  return {kPinLength * kDot + (kPinLength - 1) * kDotSpacing + 2 * kShakeRoom, kDot + 8};
}

void PinField::filter(const QString& typed) {
  const QString kept = pinDigits(typed);
  if (kept != typed) {
    // Setting the text calls back here with the kept text, which then completes.
    setText(kept);
    return;
  }
  setAccessibleName(pinAccessibleName(static_cast<int>(kept.size())));
  update();
  if (kept.size() == kPinLength) emit completed(kept);
}

void PinField::mousePressEvent(QMouseEvent* event) {
  // A click anywhere on the dots puts the keystrokes here; the caret has no place to go.
  setFocus(Qt::MouseFocusReason);
  event->accept();
}

void PinField::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setOpacity(isEnabled() ? 1.0 : 0.5);
  const QColor accent = appearance_.resolve(look::Palette::accent);
  // An empty position's ring in a colour that reads on the screen's canvas: the palette's line
  // colour is all but the canvas's own.
  const QColor line = appearance_.resolve(look::Palette::tertiaryText);
  const int rowWidth = kPinLength * kDot + (kPinLength - 1) * kDotSpacing;
  const qreal left = (width() - rowWidth) / 2.0 + shake_.offset();
  const qreal top = (height() - kDot) / 2.0;
  const auto entered = text().size();
  for (int position = 0; position < kPinLength; ++position) {
    const bool filled = position < entered;
    const QRectF dot(left + position * (kDot + kDotSpacing), top, kDot, kDot);
    painter.setPen(QPen(filled ? accent : line, kDotStroke));
    painter.setBrush(filled ? QBrush(accent) : Qt::NoBrush);
    painter.drawEllipse(dot.adjusted(kDotStroke / 2, kDotStroke / 2, -kDotStroke / 2, -kDotStroke / 2));
  }
}

}  // namespace corvane::app::desktop
