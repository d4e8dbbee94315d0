#include "app/desktop/shell/SearchResultText.h"

#include <algorithm>

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <QtMath>

#include "app/desktop/shell/ShellLook.h"
#include "app/look/Palette.h"

namespace corvane::app::desktop {
namespace {

const QChar kEllipsis(0x2026);

// Line breaks become spaces of the same length: the result is a two-line preview, and the marks
// keep their positions.
QString oneParagraph(QString text) {
  for (QChar& c : text) {
    if (c == u'\n' || c == u'\r' || c == u'\t' || c == QChar(0x2028) || c == QChar(0x2029)) c = u' ';
  }
  return text;
}

// The marks inside [start, start + length), moved to positions of that stretch.
QList<QTextLayout::FormatRange> marksWithin(const std::vector<TextMark>& marks, qsizetype start, qsizetype length,
                                            const QTextCharFormat& format) {
  QList<QTextLayout::FormatRange> ranges;
  for (const TextMark& mark : marks) {
    const qsizetype from = std::max(mark.start, start);
    const qsizetype to = std::min(mark.start + std::max<qsizetype>(mark.length, 0), start + length);
    if (to <= from) continue;
    QTextLayout::FormatRange range;
    range.start = static_cast<int>(from - start);
    range.length = static_cast<int>(to - from);
    range.format = format;
    ranges.push_back(range);
  }
  return ranges;
}

}  // namespace

SearchResultText::SearchResultText(const QString& text, std::vector<TextMark> marks, const QFont& font,
                                   look::DynamicColor color, QWidget* parent)
    : QWidget(parent), text_(oneParagraph(text)), marks_(std::move(marks)), color_(color) {
  setFont(font);
  setAccessibleName(text);
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  QSizePolicy policy = sizePolicy();
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

std::vector<SearchResultText::ShownLine> SearchResultText::layLines(int width) const {
  std::vector<ShownLine> lines;
  if (text_.isEmpty() || width <= 0) return lines;
  QTextLayout layout(text_, font());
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
    ShownLine shown{start, text_.mid(start, length), length};
    const bool cut = index + 1 == count && broken.size() > count;
    if (cut) {
      // The rest of the text on the last line, cut where it and "…" still fit.
      const QFontMetricsF metrics(font());
      const QString rest = text_.mid(start).trimmed();
      const QString elided = metrics.elidedText(rest + kEllipsis, Qt::ElideRight, width);
      const qsizetype restStart = text_.indexOf(rest, start);
      shown.start = restStart < 0 ? start : restStart;
      shown.shown = elided.endsWith(kEllipsis) ? elided : elided + kEllipsis;
      shown.kept = std::max<qsizetype>(0, shown.shown.size() - 1);
    }
    lines.push_back(std::move(shown));
  }
  return lines;
}

QStringList SearchResultText::shownLines(int width) const {
  QStringList shown;
  for (const ShownLine& line : layLines(width)) shown.push_back(line.shown);
  return shown;
}

int SearchResultText::heightForWidth(int width) const {
  const auto lines = static_cast<int>(std::max<std::size_t>(layLines(width).size(), 1));
  return qCeil(QFontMetricsF(font()).lineSpacing() * lines);
}

QSize SearchResultText::sizeHint() const {
  const QFontMetricsF metrics(font());
  return {qCeil(metrics.horizontalAdvance(text_)), qCeil(metrics.lineSpacing())};
}

QSize SearchResultText::minimumSizeHint() const { return {0, qCeil(QFontMetricsF(font()).lineSpacing())}; }

void SearchResultText::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(shellColor(color_));
  QTextCharFormat marked;
  marked.setBackground(withAlpha(shellColor(look::Palette::accent), 0.22));
  marked.setForeground(shellColor(look::Palette::text));
  const qreal lineSpacing = QFontMetricsF(font()).lineSpacing();
  qreal y = 0;
  for (const ShownLine& line : layLines(width())) {
    QTextLayout layout(line.shown, font());
    layout.setFormats(marksWithin(marks_, line.start, line.kept, marked));
    layout.beginLayout();
    QTextLine laid = layout.createLine();
    if (laid.isValid()) laid.setLineWidth(width() + lineSpacing);  // one line: it was measured to fit
    layout.endLayout();
    layout.draw(&painter, QPointF(0, y));
    y += lineSpacing;
  }
}

}  // namespace corvane::app::desktop
