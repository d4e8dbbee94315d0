#include "app/desktop/shell/SearchResultText.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <QtMath>

#include "app/desktop/shell/ShellLook.h"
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

}  // namespace

SearchResultText::SearchResultText(const QString& text, const QFont& font, look::DynamicColor color, QWidget* parent)
    : QWidget(parent), text_(oneParagraph(text)), color_(color) {
  setFont(font);
  setAccessibleName(text);
  QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

QStringList SearchResultText::shownLines(int width) const {
  QStringList lines;
  if (text_.isEmpty() || width <= 0) return lines;
  // Broken as it is drawn: the emoji runs in the colour emoji font.
  QTextLayout layout(text_, font());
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
      const QString elided = look::elidedEmojiText(text_.mid(start).trimmed() + kEllipsis, font(), width);
      lines.push_back(elided.endsWith(kEllipsis) ? elided : elided + kEllipsis);
    } else {
      lines.push_back(text_.mid(start, length));
    }
  }
  return lines;
}

int SearchResultText::heightForWidth(int width) const {
  const auto lines = static_cast<int>(std::max<qsizetype>(shownLines(width).size(), 1));
  return qCeil(QFontMetricsF(font()).lineSpacing() * lines);
}

QSize SearchResultText::sizeHint() const {
  return {qCeil(look::emojiTextWidth(text_, font())), qCeil(QFontMetricsF(font()).lineSpacing())};
}

QSize SearchResultText::minimumSizeHint() const { return {0, qCeil(QFontMetricsF(font()).lineSpacing())}; }

void SearchResultText::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(shellColor(color_));
  const qreal lineSpacing = QFontMetricsF(font()).lineSpacing();
  qreal y = 0;
  for (const QString& line : shownLines(width())) {
    QTextLayout layout(line, font());
    layout.setFormats(look::emojiFormatRanges(line));
    layout.beginLayout();
    QTextLine laid = layout.createLine();
    if (laid.isValid()) laid.setLineWidth(width() + lineSpacing);  // one line: it was measured to fit
    layout.endLayout();
    layout.draw(&painter, QPointF(0, y));
    y += lineSpacing;
  }
}

}  // namespace corvane::app::desktop
