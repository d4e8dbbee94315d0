/*
 * Builds the placeholder once and then changes only its words and which button shows. The
 * constructor stacks the mark, two labels, two buttons and the note in one column, and ends with
 * setState, which asks emptyDetailTexts for the words and writes them into the labels. Later calls
 * to setState reuse the same widgets. Clicks are passed on as the newChat and tryAgain signals, so
 * the widget itself starts nothing.
 */
#include "app/desktop/shell/EmptyDetail.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/desktop/components/TextLabels.h"
#include "app/desktop/components/TypeScale.h"
#include "app/desktop/components/WidgetLook.h"
#include "app/look/Palette.h"

namespace corvane::app::desktop {

namespace {

// A capsule in the selected fill, 38 points high, with a symbol before its text.
QPushButton* capsuleButton(const QString& text, const char* symbol, const look::CurrentAppearance& appearance,
                           QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setAccessibleName(text);
  button->setFont(pixelFont(14, QFont::DemiBold));
  button->setFixedHeight(38);
  button->setCursor(Qt::PointingHandCursor);
  // The icon's pixmap and the style sheet both hold fixed colours, so they are made again here for
  // the current appearance. The appearance is captured by reference and has to outlive the button.
  appearance.follow(button, [button, symbol, &appearance] {
    const QColor ink = appearance.resolve(look::Palette::selectedText);
    button->setIcon(QIcon(symbolPixmap(symbol, ink, 14, kSymbolRatio)));
    // The radius of 19 is half the fixed height of 38, which makes the ends full half circles;
    // change the two together.
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 19px;"
                                         " padding: 0 18px; }")
                              .arg(appearance.resolve(look::Palette::selectedFill).name(), ink.name()));
  });
  return button;
}

}  // namespace

EmptyDetail::EmptyDetail(bool hasRooms, const ListReading& reading, const look::CurrentAppearance& appearance,
                         QWidget* parent)
    : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setSpacing(18);
  // This stretch and the equal one at the end share the spare height, which keeps the content
  // centred vertically.
  column->addStretch(1);

  auto* mark = new QLabel(this);
  mark->setPixmap(symbolPixmap("BrandMark", std::nullopt, 84, kSymbolRatio));
  mark->setFixedSize(84, 84);
  mark->setAccessibleName({});
  column->addWidget(mark, 0, Qt::AlignHCenter);

  auto* texts = new QVBoxLayout;
  texts->setSpacing(6);
  // Both wrap, the subtitle at 340 points: the detail column may be narrower than a long title.
  title_ = textLabel(appearance, {}, pixelFont(22, QFont::Bold), look::Palette::text, this);
  title_->setMaximumWidth(480);
  subtitle_ = textLabel(appearance, {}, pixelFont(14), look::Palette::secondaryText, this);
  subtitle_->setMaximumWidth(340);
  for (QLabel* text : {title_, subtitle_}) {
    text->setAlignment(Qt::AlignHCenter);
    text->setWordWrap(true);
    // Centred by stretches: an alignment would lose the wrapped text's height.
    auto* across = new QHBoxLayout;
    // The weights 1, 100 and 1 give the label nearly the whole row until it reaches its maximum
    // width. In a row of 540, the subtitle stops at 340 and the two stretches share the other 200,
    // about 100 on each side.
    across->addStretch(1);
    across->addWidget(text, 100);
    across->addStretch(1);
    texts->addLayout(across);
  }
  column->addLayout(texts);

  newChat_ = capsuleButton(QStringLiteral("New conversation"), "plus", appearance, this);
  connect(newChat_, &QPushButton::clicked, this, &EmptyDetail::newChat);
  column->addWidget(newChat_, 0, Qt::AlignHCenter);
  tryAgain_ = capsuleButton(QStringLiteral("Try again"), "arrow.clockwise", appearance, this);
  connect(tryAgain_, &QPushButton::clicked, this, &EmptyDetail::tryAgain);
  column->addWidget(tryAgain_, 0, Qt::AlignHCenter);

  auto* note = new QHBoxLayout;
  note->setSpacing(6);
  note->setContentsMargins(0, 6, 0, 0);
  auto* lock = symbolLabel(appearance, "lock.fill", 10, look::Palette::secondaryText, this);
  note->addStretch(1);
  note->addWidget(lock);
  note->addWidget(
      textLabel(appearance, QStringLiteral("End-to-end encrypted"), pixelFont(12), look::Palette::secondaryText, this));
  note->addStretch(1);
  column->addLayout(note);
  column->addStretch(1);

  setAccessibleName(QStringLiteral("No conversation open"));
  // Comes last because setState writes to both labels and both buttons, which have no initial
  // value before the lines above.
  setState(hasRooms, reading);
}

void EmptyDetail::setState(bool hasRooms, const ListReading& reading) {
  const EmptyDetailTexts texts = emptyDetailTexts(hasRooms, reading);
  const QString title = QString::fromStdString(texts.title);
  const QString subtitle = QString::fromStdString(texts.subtitle);
  title_->setText(title);
  title_->setAccessibleName(title);
  subtitle_->setText(subtitle);
  subtitle_->setAccessibleName(subtitle);
  // The two buttons take opposite values of one flag, so exactly one of them is offered in any
  // state.
  newChat_->setVisible(!texts.tryAgain);
  tryAgain_->setVisible(texts.tryAgain);
}

QString EmptyDetail::title() const { return title_->text(); }
QString EmptyDetail::subtitle() const { return subtitle_->text(); }

}  // namespace corvane::app::desktop
