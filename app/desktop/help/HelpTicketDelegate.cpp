#include "app/desktop/help/HelpTicketDelegate.h"

#include <algorithm>

#include <QAbstractItemView>
#include <QPainter>
#include <QTextLayout>

#include "app/desktop/components/RoundedSurface.h"
#include "app/desktop/components/TypeScale.h"
#include "app/desktop/help/HelpTicketItems.h"
#include "app/look/Palette.h"

namespace corvane::app::desktop::help {
namespace {

// The row's padding, the space between its two lines and the gap below the row.
constexpr int kHorizontal = 10;
constexpr int kVertical = 6;
constexpr int kLineSpacing = 2;
constexpr int kGap = 4;
constexpr int kTitleLines = 2;
// Titles' widths kept at most, or twice the rows (a few bytes each beside the title, which the
// model shares).
constexpr qsizetype kMostTitlesKept = 50'000;

int rowsOf(const QModelIndex& index) { return index.model() != nullptr ? index.model()->rowCount() : 0; }

// The request's status under its title.
QFont captionFont() { return textFont(look::TextStyle::caption); }

// The title's lines at `width`, two at most; the second ends in "…" when the title goes on.
QStringList titleLines(const QString& title, const QFont& font, int width) {
  QTextLayout layout(title, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  QStringList lines;
  while (lines.size() < kTitleLines) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    lines.append(title.mid(line.textStart(), line.textLength()));
  }
  const bool more = layout.createLine().isValid();
  layout.endLayout();
  if (more && !lines.isEmpty()) {
    lines.back() = QFontMetrics(font).elidedText(lines.back().trimmed() + QStringLiteral("\u2026"), Qt::ElideRight,
                                                 width);
  }
  for (QString& line : lines) line = line.trimmed();
  return lines;
}

// The title's width laid out on one line, as the lines of titleLines measure it.
qreal oneLineWidth(const QString& title, const QFont& font) {
  QTextLayout layout(title, font);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  qreal width = 0;
  if (line.isValid()) {
    line.setNumColumns(static_cast<int>(title.size()));
    width = line.naturalTextWidth();
  }
  layout.endLayout();
  return width;
}

// The row's width: its own, or the list's while it is measured before it has one.
int textWidth(const QStyleOptionViewItem& option) {
  int width = option.rect.width();
  if (width <= 0) {
    if (const auto* view = qobject_cast<const QAbstractItemView*>(option.widget)) width = view->viewport()->width();
  }
  return std::max(1, width - 2 * kHorizontal);
}

}  // namespace

HelpTicketDelegate::HelpTicketDelegate(std::function<look::Appearance()> appearance, QObject* parent)
    : FormRowDelegate(parent), appearance_(std::move(appearance)) {}

int HelpTicketDelegate::titleLineCount(const QString& title, const QFont& font, int width, int rows) const {
  if (font != measuredIn_ || titleLineSpacing_ == 0) {
    titleWidths_.clear();
    measuredIn_ = font;
    titleLineSpacing_ = QFontMetrics(font).lineSpacing();
    captionHeight_ = QFontMetrics(captionFont()).height();
  }
  auto kept = titleWidths_.constFind(title);
  if (kept == titleWidths_.cend()) {
    // Titles of requests long gone are not kept for ever.
    if (titleWidths_.size() >= std::max<qsizetype>(kMostTitlesKept, 2 * qsizetype{rows})) titleWidths_.clear();
    kept = titleWidths_.insert(title, oneLineWidth(title, font));
  }
  return *kept <= width ? 1 : kTitleLines;
}

QSize HelpTicketDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const QString title = index.data(Qt::DisplayRole).toString();
  int height = kVertical + titleLineCount(title, option.font, textWidth(option), rowsOf(index)) * titleLineSpacing_;
  if (!index.data(HelpTicketItems::CaptionRole).toString().isEmpty()) height += kLineSpacing + captionHeight_;
  return {option.rect.width(), height + kVertical + kGap};
}

void HelpTicketDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const look::Appearance appearance = appearance_();
  const QRect row = option.rect.adjusted(0, 0, 0, -kGap);
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  const bool lit = option.state.testAnyFlags(QStyle::State_MouseOver | QStyle::State_HasFocus);
  RoundedSurface surface;
  surface.fill = (lit ? look::Palette::field : look::Palette::fill).resolve(appearance);
  surface.radius = 8;
  surface.paint(*painter, QRectF(row).adjusted(0.5, 0.5, -0.5, -0.5));

  const int left = row.left() + kHorizontal;
  const int width = textWidth(option);
  int top = row.top() + kVertical;
  const QFontMetrics titleMetrics(option.font);
  painter->setFont(option.font);
  painter->setPen(look::Palette::text.resolve(appearance));
  const QString title = index.data(Qt::DisplayRole).toString();
  // As many lines as the row was measured for: a title that fits on one line is never wrapped.
  const QStringList lines = titleLineCount(title, option.font, width, rowsOf(index)) == 1
                                ? QStringList{titleMetrics.elidedText(title, Qt::ElideRight, width)}
                                : titleLines(title, option.font, width);
  for (const QString& line : lines) {
    painter->drawText(QRect(left, top, width, titleMetrics.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter, line);
    top += titleMetrics.lineSpacing();
  }
  const QString caption = index.data(HelpTicketItems::CaptionRole).toString();
  if (!caption.isEmpty()) {
    const QFont small = captionFont();
    const QFontMetrics captionMetrics(small);
    const auto* items = qobject_cast<const HelpTicketItems*>(index.model());
    const look::DynamicColor color = items != nullptr ? items->captionColor(index) : look::Palette::secondaryText;
    painter->setFont(small);
    painter->setPen(color.resolve(appearance));
    painter->drawText(QRect(left, top + kLineSpacing, width, captionMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      captionMetrics.elidedText(caption, Qt::ElideRight, width));
  }
  painter->restore();
}

}  // namespace corvane::app::desktop::help
