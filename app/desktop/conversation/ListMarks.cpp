#include "app/desktop/conversation/ListMarks.h"

#include <algorithm>
#include <utility>

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include "app/desktop/components/RoundedSurface.h"
#include "app/desktop/components/TypeScale.h"
#include "app/desktop/components/WidgetLook.h"
#include "app/desktop/components/WrappingText.h"
#include "app/desktop/conversation/WrappedLabelWidth.h"
#include "app/look/Color.h"
#include "app/look/Palette.h"
#include "app/look/Utf8Text.h"

namespace corvane::app::desktop {

namespace {
constexpr int kDayDividerPadX = 12;
constexpr int kDayDividerPadY = 5;
constexpr int kDayDividerMargin = 12;
constexpr int kNewDividerPadX = 16;
constexpr int kNewDividerPadY = 8;
const QColor kNewDividerRed(0xE5, 0x39, 0x35);
constexpr int kSystemLinePadX = 24;
constexpr int kSystemLinePadY = 6;
constexpr int kSystemLineSymbol = 12;
constexpr int kSystemLineGap = 4;
}  // namespace

DayDivider::DayDivider(const QDateTime& date, const look::DateContext& context,
                       const look::CurrentAppearance& appearance, QWidget* parent)
    : DayDivider(look::dayLabel(date, context), appearance, parent) {}

DayDivider::DayDivider(QString label, const look::CurrentAppearance& appearance, QWidget* parent)
    : QWidget(parent), text_(std::move(label)), appearance_(appearance) {
  setFont(textFont(look::TextStyle::caption, QFont::DemiBold));
  setAccessibleName(text_);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize DayDivider::sizeHint() const {
  const QFontMetrics metrics(font());
  return {metrics.horizontalAdvance(text_) + 2 * kDayDividerPadX,
          metrics.height() + 2 * kDayDividerPadY + 2 * kDayDividerMargin};
}

void DayDivider::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QFontMetrics metrics(font());
  const int width = metrics.horizontalAdvance(text_) + 2 * kDayDividerPadX;
  const int height = metrics.height() + 2 * kDayDividerPadY;
  const QRectF capsule((this->width() - width) / 2.0, kDayDividerMargin, width, height);
  RoundedSurface{look::withOpacity(appearance_.resolve(look::Palette::surface), 0.9), {}, RoundedSurface::kCapsule}
      .paint(painter, capsule);
  painter.setPen(look::Palette::secondaryText.resolve(appearance_.appearance()));
  painter.drawText(capsule, Qt::AlignCenter, text_);
}

NewMessagesDivider::NewMessagesDivider(QWidget* parent) : QWidget(parent) {
  setFont(textFont(look::TextStyle::caption2, QFont::Bold));
  setAccessibleName(QStringLiteral("New messages"));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize NewMessagesDivider::sizeHint() const {
  const QFontMetrics metrics(font());
  return {metrics.horizontalAdvance(QStringLiteral("New messages")) + 2 * kNewDividerPadX + 16,
          metrics.height() + 2 * kNewDividerPadY};
}

void NewMessagesDivider::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QString label = QStringLiteral("New messages");
  const QFontMetrics metrics(font());
  const int textWidth = metrics.horizontalAdvance(label);
  const int inner = width() - 2 * kNewDividerPadX;
  const int lineWidth = std::max(0, (inner - textWidth - 16) / 2);
  const int middle = height() / 2;
  const QColor hairline = look::withOpacity(kNewDividerRed, 0.5);
  painter.fillRect(kNewDividerPadX, middle, lineWidth, 1, hairline);
  painter.fillRect(width() - kNewDividerPadX - lineWidth, middle, lineWidth, 1, hairline);
  painter.setPen(kNewDividerRed);
  painter.drawText(QRect(kNewDividerPadX + lineWidth + 8, 0, textWidth, height()), Qt::AlignCenter, label);
}

QString systemLineText(const model::Line& line) {
  if (!line.payload.has_value() || !line.payload->text) return {};
  return look::utf8Text(*line.payload->text);
}

SystemLine::SystemLine(const model::Line& line, const look::CurrentAppearance& appearance, QWidget* parent)
    : QWidget(parent) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(kSystemLinePadX, kSystemLinePadY, kSystemLinePadX, kSystemLinePadY);
  layout->setSpacing(kSystemLineGap);
  layout->addStretch(1);
  auto* icon = new QLabel(this);
  icon->setAlignment(Qt::AlignTop);
  layout->addWidget(icon, 0, Qt::AlignTop);
  // A room name or a person's name that is one long word wraps inside it.
  text_ = new WrappingText(systemLineText(line), this);
  text_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  text_->setFont(textFont(look::TextStyle::caption));
  layout->addWidget(text_, 0);
  appearance.follow(this, [this, icon, &appearance] {
    const QColor colour = appearance.resolve(look::Palette::secondaryText);
    icon->setPixmap(symbolPixmap("info.circle", colour, kSystemLineSymbol));
    setTextColor(text_, colour);
  });
  layout->addStretch(1);
  setAccessibleName(text_->plainText());
}

QString SystemLine::text() const { return text_->plainText(); }

int SystemLine::textWidthFor(int width) const {
  // The row less its padding, the symbol and the gap after it.
  const int available = std::max(1, width - 2 * kSystemLinePadX - kSystemLineSymbol - kSystemLineGap);
  return std::max(1, wrappedLabelWidth(QFontMetrics(text_->font()), text_->plainText(), available));
}

int SystemLine::heightForWidth(int width) const {
  // Measured from the width asked about, not the label's current one: the list asks before the first resize.
  const int textHeight = text_->heightForWidth(textWidthFor(width));
  return 2 * kSystemLinePadY + std::max(textHeight, kSystemLineSymbol);
}

void SystemLine::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  text_->setFixedWidth(textWidthFor(width()));
}

}  // namespace corvane::app::desktop
