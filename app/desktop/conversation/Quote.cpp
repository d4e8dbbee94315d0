#include "app/desktop/conversation/Quote.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QtMath>

#include "app/desktop/components/RoundedSurface.h"
#include "app/desktop/components/TypeScale.h"
#include "app/desktop/components/WidgetLook.h"
#include "app/desktop/components/WrappingText.h"
#include "app/look/Color.h"
#include "app/look/EmojiTextLine.h"
#include "app/look/Palette.h"

namespace corvane::app::desktop {

namespace {
constexpr int kQuoteBarWidth = 3;
constexpr int kQuotePadX = 6;
constexpr int kQuotePadY = 4;
constexpr int kQuoteSpacing = 8;
constexpr int kQuotePreviewLines = 2;
}  // namespace

Quote::Quote(const QuoteContent& content, bool mine, const QColor& foreground,
             const look::CurrentAppearance& appearance, QWidget* parent)
    : QAbstractButton(parent),
      mine_(mine),
      appearance_(appearance),
      titleText_(content.title),
      previewText_(content.preview) {
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
  // A button's height is fixed to its hint by default; the quote's grows when a narrow bubble wraps it.
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(kQuotePadX + kQuoteBarWidth + kQuoteSpacing, kQuotePadY, kQuotePadX, kQuotePadY);
  auto* column = new QVBoxLayout();
  column->setSpacing(1);
  // A name or a preview that is one long word wraps inside it rather than running past the quote.
  title_ = new WrappingText(this);
  title_->setTextWithEmoji(content.title);
  title_->setFont(textFont(look::TextStyle::caption, QFont::DemiBold));
  setTextColor(title_, foreground);
  preview_ = new WrappingText(this);
  preview_->setTextWithEmoji(content.preview);
  preview_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  preview_->setFont(textFont(look::TextStyle::caption));
  setTextColor(preview_, look::withOpacity(foreground, 0.85));
  // At most two lines of the preview, each whole, as tall as its text lays out.
  preview_->setMaximumLines(kQuotePreviewLines);
  column->addWidget(title_);
  column->addWidget(preview_);
  row->addLayout(column, 1);
  setAccessibleName(content.title);
  setAccessibleDescription(content.preview);
}

QString Quote::title() const { return titleText_; }
QString Quote::preview() const { return previewText_; }

QSize Quote::sizeHint() const {
  // As wide as the title or the preview on one line: a bubble narrower than that wraps the preview, a
  // wider one leaves it whole (a wrapping label alone would ask for a narrow block of text).
  const QMargins margins = layout()->contentsMargins();
  int textWidth = title_->sizeHint().width();
  for (const QString& line : previewText_.split(QLatin1Char('\n'))) {
    textWidth = std::max(textWidth, qCeil(look::emojiTextWidth(line, preview_->font())) + 1);
  }
  const int width = margins.left() + margins.right() + textWidth;
  return {width, heightForWidth(width)};
}

int Quote::heightForWidth(int width) const { return layout()->heightForWidth(width); }

void Quote::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor text = appearance_.resolve(look::Palette::text);
  RoundedSurface{mine_ ? QColor(255, 255, 255, 20) : look::withOpacity(text, 0.05), {}, 10}.paint(painter,
                                                                                                  QRectF(rect()));
  RoundedSurface{
      mine_ ? look::withOpacity(appearance_.resolve(look::Palette::mineText), 0.6) : look::withOpacity(text, 0.45),
      {},
      1.5}
      .paint(painter, QRectF(kQuotePadX, kQuotePadY, kQuoteBarWidth, height() - 2 * kQuotePadY));
}

}  // namespace corvane::app::desktop
