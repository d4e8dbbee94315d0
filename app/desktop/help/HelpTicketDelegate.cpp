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

QSize HelpTicketDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const QFontMetrics title(option.font);
  const int lines = static_cast<int>(
      std::max<qsizetype>(1, titleLines(index.data(Qt::DisplayRole).toString(), option.font, textWidth(option)).size()));
  int height = kVertical + lines * title.lineSpacing();
  if (!index.data(HelpTicketItems::CaptionRole).toString().isEmpty()) {
    height += kLineSpacing + QFontMetrics(captionFont()).height();
  }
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
  for (const QString& line : titleLines(index.data(Qt::DisplayRole).toString(), option.font, width)) {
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
