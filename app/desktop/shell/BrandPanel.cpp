/*
 * Builds the brand column of the sign-in screen and paints what lies behind it, in a regular or a
 * compact form. The constructor lays out the mark, title, tag line and, in the regular form, the
 * feature rows as child widgets; paintEvent draws only the background, and the children paint over
 * it. Both choose their table of measures by the same flag, so layout and outline agree. The
 * background's colours are resolved anew at each paint rather than stored.
 */
#include "app/desktop/shell/BrandPanel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QVBoxLayout>

#include "app/desktop/components/TextLabels.h"
#include "app/desktop/components/TypeScale.h"
#include "app/desktop/components/WidgetLook.h"
#include "app/look/Palette.h"

namespace corvane::app::desktop {
namespace {

// The three promises of the regular panel, in order.
struct BrandFeatureText {
  const char* symbol;
  const char* title;
  const char* detail;
};
constexpr BrandFeatureText kBrandFeatures[] = {
    {"lock.shield.fill", "End-to-end encrypted", "Only the people in a chat can read it. Not even Corvane can."},
    {"key.fill", "Your keys stay with you", "They're made on your devices and never leave them unprotected."},
    {"laptopcomputer.and.iphone", "On every device", "Computers, phones and the web, all in step."},
};

// Sizes of the regular and the compact panel.
struct BrandPanelMeasures {
  int spacing;
  int padding;
  int extraTop;
  int markSide;
  int titleSize;
  int tagSize;
  qreal bottomRadius;
};
// The values go by position, in the order of the struct's fields: a field added or moved there has
// to be matched in both rows, or the numbers shift to the wrong measure.
constexpr BrandPanelMeasures kRegularBrandPanel{28, 40, 0, 96, 38, 15, 0};
constexpr BrandPanelMeasures kCompactBrandPanel{18, 28, 64, 72, 32, 13, 28};

}  // namespace

Feature::Feature(const look::CurrentAppearance& appearance, const char* symbol, const QString& title,
                 const QString& detail, QWidget* parent)
    : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(14);
  auto* tile = symbolLabel(appearance, symbol, 18, look::Palette::teal, this);
  tile->setFixedSize(34, 34);
  tile->setAlignment(Qt::AlignCenter);
  tile->setStyleSheet(QStringLiteral("background: rgba(255, 255, 255, 20); border-radius: 9px;"));
  // Held to the top, so the tile stays beside the title when the detail wraps onto more lines.
  row->addWidget(tile, 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  texts->addWidget(textLabel(appearance, title, textFont(look::TextStyle::headline), look::signInText, this));
  auto* detailLabel =
      textLabel(appearance, detail, textFont(look::TextStyle::subheadline), look::signInText, this, 0.65);
  detailLabel->setWordWrap(true);
  texts->addWidget(detailLabel);
  row->addLayout(texts, 1);
}

// The appearance is kept by reference for paintEvent, so it has to outlive the panel.
BrandPanel::BrandPanel(bool compact, const look::CurrentAppearance& appearance, QWidget* parent)
    : QWidget(parent), compact_(compact), appearance_(appearance) {
  const BrandPanelMeasures& size = compact ? kCompactBrandPanel : kRegularBrandPanel;
  auto* column = new QVBoxLayout(this);
  // Only the top margin gets the extra: 28 + 64 = 92 in the compact form, 40 + 0 = 40 in the
  // regular one.
  column->setContentsMargins(size.padding, size.padding + size.extraTop, size.padding, size.padding);
  column->setSpacing(size.spacing);
  // The stretch above the mark takes the spare height, which moves the regular panel's content
  // down to the bottom margin.
  if (!compact) column->addStretch(1);

  auto* mark = new QLabel(this);
  mark->setFixedSize(size.markSide, size.markSide);
  mark->setPixmap(symbolPixmap("BrandMark", std::nullopt, size.markSide, kSymbolRatio));
  column->addWidget(mark);

  const look::DynamicColor ink = look::signInText;
  auto* titles = new QVBoxLayout;
  titles->setSpacing(8);
  titles->addWidget(
      textLabel(appearance, QStringLiteral("Corvane Chat"), pixelFont(size.titleSize, QFont::Bold), ink, this));
  auto* tag = textLabel(appearance, QStringLiteral("Encrypted chat for your whole organization."),
                        pixelFont(size.tagSize), ink, this, 0.72);
  tag->setWordWrap(true);
  titles->addWidget(tag);
  column->addLayout(titles);

  if (!compact) {
    auto* features = new QVBoxLayout;
    features->setSpacing(16);
    features->setContentsMargins(0, 8, 0, 0);
    for (const BrandFeatureText& feature : kBrandFeatures) {
      features->addWidget(new Feature(appearance, feature.symbol, QString::fromUtf8(feature.title),
                                      QString::fromUtf8(feature.detail), this));
    }
    column->addLayout(features);
  }
  setAccessibleName(QStringLiteral("Corvane Chat"));
  repaintOnAppearanceChange(appearance, this);
}

void BrandPanel::paintEvent(QPaintEvent*) {
  const BrandPanelMeasures& size = compact_ ? kCompactBrandPanel : kRegularBrandPanel;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF area = rect();
  // Square top corners, rounded bottom ones.
  QPainterPath shape;
  const qreal radius = size.bottomRadius;
  shape.moveTo(area.topLeft());
  shape.lineTo(area.topRight());
  shape.lineTo(area.right(), area.bottom() - radius);
  // The corner itself is the curve's control point. With the compact radius of 28 the right edge
  // stops 28 above the bottom and the curve ends 28 in from the right; with 0 both points fall on
  // the corner and the shape is a plain rectangle.
  shape.quadTo(area.bottomRight(), QPointF(area.right() - radius, area.bottom()));
  shape.lineTo(area.left() + radius, area.bottom());
  shape.quadTo(area.bottomLeft(), QPointF(area.left(), area.bottom() - radius));
  shape.closeSubpath();
  painter.setClipPath(shape);

  painter.fillRect(area, appearance_.resolve(look::signInBackdrop, area));
  const QColor teal = appearance_.resolve(look::Palette::teal);
  const auto glow = [&](QPointF centre, qreal outer, qreal opacity) {
    QRadialGradient gradient(centre, outer);
    // The glow keeps its full opacity for the first 10 pixels: with an outer radius of 420 the
    // stop is at about 0.024. Stops run from 0 to 1, so the outer radius has to be more than 10.
    gradient.setColorAt(10.0 / outer, look::withOpacity(teal, opacity));
    // Past the outer radius the gradient goes on with this last stop, so filling the whole area
    // adds nothing there.
    gradient.setColorAt(1.0, look::withOpacity(teal, 0));
    painter.fillRect(area, gradient);
  };
  glow(area.bottomRight(), 420, 0.35);
  glow(area.topLeft(), 300, 0.12);
}

}  // namespace corvane::app::desktop
