/*
 * Builds a button that shows a file as an icon beside two lines of text. The constructor lays out
 * the name and the detail as child labels and keeps a strip free on the left; paintEvent() draws
 * the icon and its box into that strip, so both rely on the same size constants. The texts and the
 * symbol are set once, at construction, while the box's fill is chosen at each paint.
 */
#include "app/desktop/conversation/FileChip.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "app/desktop/components/PlainToolTip.h"
#include "app/desktop/components/RoundedSurface.h"
#include "app/desktop/components/TypeScale.h"
#include "app/desktop/components/WidgetLook.h"
#include "app/desktop/conversation/Attachments.h"
#include "app/look/Color.h"
#include "app/look/Palette.h"
#include "app/look/Utf8Text.h"

namespace corvane::app::desktop {

namespace {
constexpr int kChipIconBox = 36;
constexpr int kChipSpacing = 10;
constexpr int kChipMaxWidth = 240;
}  // namespace

FileChip::FileChip(const model::FileRef& file, bool mine, const QColor& foreground,
                   const look::CurrentAppearance& appearance, const QLocale& locale, QWidget* parent)
    : QAbstractButton(parent),
      file_(file),
      mine_(mine),
      appearance_(appearance),
      foreground_(foreground),
      symbol_(QString::fromLatin1(fileChipSymbol(file.type).data(),
                                  static_cast<qsizetype>(fileChipSymbol(file.type).size()))) {
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
  setMaximumWidth(kChipMaxWidth);
  auto* row = new QHBoxLayout(this);
  // Leaves 36 + 10 = 46 points on the left for the painted box and its gap.
  row->setContentsMargins(kChipIconBox + kChipSpacing, 0, 0, 0);
  auto* column = new QVBoxLayout();
  column->setSpacing(1);
  auto* name = new QLabel(this);
  name->setTextFormat(Qt::PlainText);
  name->setFont(textFont(look::TextStyle::callout, QFont::Medium));
  const QString fullName = look::utf8Text(file.name);
  // 240 - 36 - 10 = 194 points remain for the name; cutting its middle keeps the extension in
  // sight. The label's font must be set before this, as the text is measured with it.
  name->setText(QFontMetrics(name->font()).elidedText(fullName, Qt::ElideMiddle,
                                                      kChipMaxWidth - kChipIconBox - kChipSpacing));
  setPlainToolTip(*name, fullName);
  setTextColor(name, foreground);
  detail_ = new QLabel(fileChipDetail(file, locale), this);
  detail_->setTextFormat(Qt::PlainText);
  detail_->setFont(textFont(look::TextStyle::caption2));
  setTextColor(detail_, look::withOpacity(foreground, 0.7));
  // The two lines stay together, centred on the icon's box, which is taller than they are.
  column->addStretch(1);
  column->addWidget(name);
  column->addWidget(detail_);
  column->addStretch(1);
  row->addLayout(column, 1);
  setMinimumHeight(kChipIconBox);
  // The label may hold a shortened name, so assistive tools are given the full one.
  setAccessibleName(fullName);
  setAccessibleDescription(detail_->text());
}

QString FileChip::detail() const { return detail_->text(); }

QSize FileChip::sizeHint() const {
  const QSize hint = layout()->sizeHint();
  return {std::min(kChipMaxWidth, hint.width()), std::max(kChipIconBox, hint.height())};
}

void FileChip::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Centred in the height: a chip 50 high has its box at y = 7.
  const QRectF box(0, (height() - kChipIconBox) / 2.0, kChipIconBox, kChipIconBox);
  RoundedSurface{mine_ ? QColor(255, 255, 255, 31) : appearance_.resolve(look::Palette::fill), {}, 9}.paint(painter,
                                                                                                            box);
  const QPixmap icon = symbols_.pixmap(symbol_.toStdString(), 20, foreground_, 1);
  painter.drawPixmap(box.center() - QPointF(icon.width() / 2.0, icon.height() / 2.0), icon);
}

}  // namespace corvane::app::desktop
