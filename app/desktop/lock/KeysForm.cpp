/*
 * Makes the styled pieces that the keys screens' forms are put together from. Colours are set in
 * callbacks given to the appearance's follow, which resolve the dynamic colour when they run
 * instead of fixing it once. They hold the appearance by reference, so it must stay alive as long
 * as they can run. symbolLabel builds on keysLabel, and the failure section takes its metrics from
 * keysSectionLook.
 */
#include "app/desktop/lock/KeysForm.h"

#include <QHBoxLayout>
#include <QPainter>
#include <string>

#include "app/desktop/components/FormSection.h"
#include "app/desktop/components/RoundedSurface.h"
#include "app/desktop/components/TypeScale.h"
#include "app/desktop/components/WidgetLook.h"
#include "app/desktop/lock/LockLook.h"
#include "app/look/Color.h"
#include "app/look/Palette.h"
#include "app/look/Presence.h"

namespace corvane::app::desktop {

SectionLook keysSectionLook() {
  SectionLook look;
  look.headerFont = textFont(look::TextStyle::subheadline, QFont::DemiBold);
  look.wrapHeader = true;
  look.rowMargins = QMargins(14, 10, 14, 10);
  look.rowSpacing = 10;
  return look;
}

QLabel* keysLabel(const look::CurrentAppearance& appearance, const QString& text, const QFont& font,
                  const look::DynamicColor& color, QWidget* parent) {
  QLabel* label = lockTextLabel(font, parent);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label->setText(text);
  label->setAccessibleName(text);
  // The colour is copied into the callback, since the caller's reference may be gone by the time
  // it runs.
  appearance.follow(label, [label, &appearance, color] { setTextColor(label, appearance.resolve(color)); });
  return label;
}

QWidget* symbolLabel(const look::CurrentAppearance& appearance, std::string_view symbol, const QString& text,
                     const look::DynamicColor& color, QWidget* parent) {
  auto* row = new QWidget(parent);
  row->setAccessibleName(text);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  auto* icon = new QLabel(row);
  icon->setTextFormat(Qt::PlainText);
  QLabel* words = keysLabel(appearance, text, textFont(look::TextStyle::body), color, row);
  words->setAccessibleName({});  // the row carries the name
  layout->addWidget(icon);
  layout->addWidget(words, 1);
  // The symbol's name is copied because a string_view doesn't keep its text alive. The colour is
  // part of the pixels, so a new colour needs a new pixmap.
  appearance.follow(icon, [icon, name = std::string(symbol), &appearance, color] {
    icon->setPixmap(symbolPixmap(name, appearance.resolve(color), 16, icon->devicePixelRatioF()));
  });
  return row;
}

FailureSection::FailureSection(const look::CurrentAppearance& appearance, QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  section_ = new FormSection(&appearance, {}, this, keysSectionLook());
  label_ = lockWrappingText(textFont(look::TextStyle::body), section_);
  label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  appearance.follow(label_, [label = label_, &appearance] {
    setTextColor(label, appearance.resolve(look::kPresenceRed));
  });
  section_->rows()->addWidget(label_);
  layout->addWidget(section_);
  setVisible(false);
}

// An empty sentence is how a caller clears the last failure: the label is emptied and the section
// hides.
void FailureSection::showSentence(const QString& sentence) {
  label_->setPlainText(sentence);
  label_->setAccessibleName(sentence);
  setVisible(!sentence.isEmpty());
}

QString FailureSection::sentence() const { return isVisibleTo(parentWidget()) ? label_->text() : QString(); }

}  // namespace corvane::app::desktop
