#include "app/desktop/help/HelpRow.h"

#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "app/desktop/components/MessageTextCut.h"
#include "app/desktop/components/RoundedSurface.h"
#include "app/desktop/components/TypeScale.h"
#include "app/desktop/components/WidgetLook.h"
#include "app/look/Palette.h"

namespace corvane::app::desktop::help {

namespace {

// A row's title or caption is cut after this many characters: the page it opens shows the whole.
constexpr std::size_t kRowCharacters = 500;
constexpr int kRowSymbolSide = 16;
constexpr int kRowSymbolGap = 8;

}  // namespace

QString rowText(const QString& text) {
  const std::string whole = text.toStdString();
  const ShownMessageText shown = shownMessageText(whole, kRowCharacters);
  return shown.cut ? qtText(shown.text) + QStringLiteral("\u2026") : text;
}

HelpRow::HelpRow(NotNull<const look::CurrentAppearance> appearance, const QString& wholeTitle,
                 const QString& wholeCaption, QWidget* parent)
    : QAbstractButton(parent),
      appearance_(appearance),
      title_(new WrappingText(rowText(wholeTitle), this)),
      caption_(nullptr) {
  const QString title = title_->text();
  const QString caption = rowText(wholeCaption);
  setAccessibleName(title);
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
  // As narrow as its column and as tall as its lines there: a button would keep the width and height
  // of its first guess, which a long title outgrows in a narrower column.
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(10, 6, 10, 6);
  layout->setSpacing(2);
  title_->setAttribute(Qt::WA_TransparentForMouseEvents);
  title_->setAccessibleName({});  // the row carries the name
  tintLabel(appearance_, title_, look::Palette::text);
  layout->addWidget(title_);
  if (!caption.isEmpty()) {
    caption_ = new WrappingText(caption, this);
    caption_->setAttribute(Qt::WA_TransparentForMouseEvents);
    caption_->setAccessibleName({});
    caption_->setFont(textFont(look::TextStyle::caption));
    tintLabel(appearance_, caption_, look::Palette::secondaryText);
    layout->addWidget(caption_);
  }
}

HelpRow::HelpRow(NotNull<const look::CurrentAppearance> appearance, std::string symbol, const QString& title,
                 QWidget* parent)
    : HelpRow(appearance, title, QString(), parent) {
  symbol_ = std::move(symbol);
  QMargins margins = layout()->contentsMargins();
  margins.setLeft(margins.left() + kRowSymbolSide + kRowSymbolGap);
  layout()->setContentsMargins(margins);
}

void HelpRow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    click();
    return;
  }
  QAbstractButton::keyPressEvent(event);
}

void HelpRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // A row of a form section: it stands on the section's surface, lit while pointed at or focused.
  if (underMouse() || isDown() || hasFocus()) {
    RoundedSurface surface;
    surface.fill = resolved(appearance_, look::Palette::field);
    surface.radius = 8;
    surface.paint(painter, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
  }
  if (symbol_.empty()) return;
  const QPixmap glyph =
      symbolPixmap(symbol_, resolved(appearance_, look::Palette::accent), kRowSymbolSide, devicePixelRatioF());
  painter.drawPixmap(QPointF(10, (height() - kRowSymbolSide) / 2.0), glyph);
}

}  // namespace corvane::app::desktop::help
