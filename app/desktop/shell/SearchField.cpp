/*
 * Builds the search box and keeps its parts in step with the text inside it. Typing, a
 * programmatic change and the clear button all end in the line edit's textChanged, and the one
 * handler there shows or hides the clear button and passes the text on. The line edit holds the
 * only copy of the text. The box and its focus ring are painted by this widget, under a line edit
 * with no frame or background.
 */
#include "app/desktop/shell/SearchField.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

#include "app/desktop/components/RoundedSurface.h"
#include "app/desktop/components/TextLabels.h"
#include "app/desktop/components/TypeScale.h"
#include "app/desktop/components/WidgetLook.h"
#include "app/look/Palette.h"

namespace corvane::app::desktop {

SearchField::SearchField(const look::CurrentAppearance& appearance, QWidget* parent)
    : QWidget(parent), appearance_(appearance) {
  setFixedHeight(40);
  auto* row = new QHBoxLayout(this);
  // The painted box is inset 4 pixels at each side, and the contents start 14 pixels inside it;
  // the 4 must match the inset in paintEvent.
  row->setContentsMargins(4 + 14, 0, 4 + 14, 0);
  row->setSpacing(10);
  auto* glass = symbolLabel(appearance, "magnifyingglass", 16, look::Palette::secondaryText, this);
  row->addWidget(glass);

  field_ = new QLineEdit(this);
  field_->setPlaceholderText(QStringLiteral("Search messages"));
  field_->setAccessibleName(QStringLiteral("Search messages"));
  field_->setFrame(false);
  field_->setFont(pixelFont(14));
  // The style sheet holds a fixed colour name, so the colour is resolved inside the callback. It
  // refers to the appearance object, which must outlive the field.
  appearance.follow(field_, [field = field_, &appearance] {
    field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; color: %1; border: none; }")
                             .arg(appearance.resolve(look::Palette::text).name()));
  });
  // Focus changes go to the line edit, not to this widget, which draws the ring and so has to
  // watch for them.
  field_->installEventFilter(this);
  row->addWidget(field_, 1);

  clear_ = new QToolButton(this);
  clear_->setAccessibleName(QStringLiteral("Clear search"));
  clear_->setToolTip(QStringLiteral("Clear search"));
  clear_->setFixedSize(20, 20);
  appearance.follow(clear_, [button = clear_, &appearance] {
    button->setIcon(QIcon(symbolPixmap("xmark", appearance.resolve(look::Palette::text), 9, kSymbolRatio)));
    button->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: none; border-radius: 10px; }")
                              .arg(appearance.resolve(look::Palette::field).name()));
  });
  clear_->setVisible(false);
  row->addWidget(clear_);

  // The button is updated before the signal goes out, so a listener finds it already matching the
  // text.
  connect(field_, &QLineEdit::textChanged, this, [this](const QString& text) {
    clear_->setVisible(!text.isEmpty());
    emit textChanged(text);
  });
  connect(clear_, &QToolButton::clicked, field_, &QLineEdit::clear);
  setAccessibleName(QStringLiteral("Search"));
  repaintOnAppearanceChange(appearance, this);
}

QString SearchField::text() const { return field_->text(); }

void SearchField::setText(const QString& text) {
  // Setting a line edit's text moves the cursor to the end and drops the selection and undo
  // history, so equal text is left alone.
  if (text != field_->text()) field_->setText(text);
}

bool SearchField::eventFilter(QObject* watched, QEvent* event) {
  if (watched == field_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) update();
  return QWidget::eventFilter(watched, event);
}

bool SearchField::showsFocusRing() const { return field_->hasFocus(); }

void SearchField::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect()).adjusted(4, 0, -4, 0);
  RoundedSurface{appearance_.resolve(look::Palette::fill), {}, 14}.paint(painter, box);
  // A 3 pixel pen straddles its path, so an inset of 1.5 puts the ring's outer edge on the box's
  // edge; the radius shrinks with it, 14 - 1.5 = 12.5.
  if (showsFocusRing()) {
    // The focus ring, drawn inside the edge.
    RoundedSurface{Qt::NoBrush, QPen(look::withOpacity(appearance_.resolve(look::Palette::text), 0.18), 3), 12.5}.paint(
        painter, box.adjusted(1.5, 1.5, -1.5, -1.5));
  }
}

}  // namespace corvane::app::desktop
