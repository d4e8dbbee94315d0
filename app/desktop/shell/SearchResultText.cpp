#include "app/desktop/shell/SearchResultText.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <QFontMetricsF>
#include <QTextLayout>
#include <QtMath>

#include "app/look/EmojiFont.h"
#include "app/look/EmojiTextLine.h"

namespace corvane::app::desktop {
namespace {

const QChar kEllipsis(0x2026);

// Line breaks become spaces: the result is a two-line preview of the message.
QString oneParagraph(QString text) {
  for (QChar& c : text) {
    if (c == u'\n' || c == u'\r' || c == u'\t' || c == QChar(0x2028) || c == QChar(0x2029)) c = u' ';
  }
  return text;
}

// One shown line, laid out as it is drawn: its emoji runs in the colour emoji font.
std::unique_ptr<QTextLayout> shownLineLayout(const QString& line, const QFont& font, qreal width) {
  auto layout = std::make_unique<QTextLayout>(line, font);
  layout->setFormats(look::emojiFormatRanges(line));
  layout->beginLayout();
  QTextLine laid = layout->createLine();
  if (laid.isValid()) laid.setLineWidth(width);
  layout->endLayout();
  return layout;
}

}  // namespace

// The lines at the width they were broken for, each laid out for drawing.
struct SearchResultText::Laid {
  int width = -1;
  QStringList lines;
  std::vector<std::unique_ptr<QTextLayout>> layouts;
};

SearchResultText::SearchResultText(const QString& text, const QFont& font) : text_(oneParagraph(text)), font_(font) {}

SearchResultText::~SearchResultText() = default;

const SearchResultText::Laid& SearchResultText::laidOut(int width) const {
  if (laid_ && laid_->width == width) return *laid_;
  ++layouts_;
  auto laid = std::make_unique<Laid>();
  laid->width = width;
  if (!text_.isEmpty() && width > 0) {
    // Broken as it is drawn: the emoji runs in the colour emoji font.
    QTextLayout layout(text_, font_);
    layout.setFormats(look::emojiFormatRanges(text_));
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    std::vector<std::pair<qsizetype, qsizetype>> broken;
    while (true) {
      QTextLine line = layout.createLine();
      if (!line.isValid()) break;
      line.setLineWidth(width);
      broken.emplace_back(line.textStart(), line.textLength());
    }
    layout.endLayout();
    const std::size_t count = std::min<std::size_t>(broken.size(), kMaxLines);
    for (std::size_t index = 0; index < count; ++index) {
      const auto [start, length] = broken[index];
      if (index + 1 == count && broken.size() > count) {
        // The rest of the text on the last line, cut where it and "…" still fit.
        const QString elided = look::elidedEmojiText(text_.mid(start).trimmed() + kEllipsis, font_, width);
        laid->lines.push_back(elided.endsWith(kEllipsis) ? elided : elided + kEllipsis);
      } else {
        laid->lines.push_back(text_.mid(start, length));
      }
    }
    // One line each: it was measured to fit.
    const qreal lineSpacing = QFontMetricsF(font_).lineSpacing();
    for (const QString& line : laid->lines) laid->layouts.push_back(shownLineLayout(line, font_, width + lineSpacing));
  }
  laid_ = std::move(laid);
  return *laid_;
}

QStringList SearchResultText::shownLines(int width) const { return laidOut(width).lines; }

int SearchResultText::heightForWidth(int width) const {
  const auto lines = static_cast<int>(std::max<qsizetype>(laidOut(width).lines.size(), 1));
  return qCeil(QFontMetricsF(font_).lineSpacing() * lines);
}

void SearchResultText::paint(QPainter& painter, const QPointF& topLeft, int width, const QColor& color) const {
  const Laid& laid = laidOut(width);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(color);
  const qreal lineSpacing = QFontMetricsF(font_).lineSpacing();
  qreal y = topLeft.y();
  for (const std::unique_ptr<QTextLayout>& layout : laid.layouts) {
    layout->draw(&painter, QPointF(topLeft.x(), y));
    y += lineSpacing;
  }
  painter.restore();
}

}  // namespace corvane::app::desktop
