/*
 * Keeps one text value and a row of checkable buttons in step with it. A click goes through
 * setValue(), which stores the value and sets every button's check from it, and only then emits
 * chosen(), so a listener reads the new value. setValue() itself emits nothing, so callers can set
 * it without causing a chosen(). options_ and segments_ run in parallel by index and are filled
 * once, in the constructor.
 */
#include "app/desktop/components/Segmented.h"

#include <QHBoxLayout>
#include <QPainter>

#include "app/desktop/components/RoundedSurface.h"
#include "app/desktop/components/SegmentLook.h"
#include "app/desktop/components/TypeScale.h"
#include "app/desktop/components/WidgetLook.h"
#include "app/look/Palette.h"

namespace corvane::app::desktop {
namespace {

constexpr int kSegmentHeight = 28;

// One segment: its label on a rounded rectangle, raised while selected.
class SegmentButton final : public QAbstractButton {
 public:
  SegmentButton(NotNull<const look::CurrentAppearance> appearance, const QString& label, QWidget* parent)
      : QAbstractButton(parent), appearance_(appearance) {
    setText(label);
    setAccessibleName(label);
    setCheckable(true);
    // Qt keeps the checked button of an auto-exclusive set from being unchecked, which would block
    // a value that selects none; setValue() does the excluding.
    setAutoExclusive(false);
    setFont(pixelFont(13, QFont::DemiBold));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
  }
  QSize sizeHint() const override {
    // 12 pixels of room on either side of the label.
    return {fontMetrics().horizontalAdvance(text()) + 24, kSegmentHeight};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const SegmentLook look = segmentLook(isChecked());
    // Leaves a pixel below for the shadow: in a height of 28 the box covers 1 to 26 and the shadow
    // 2 to 27.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -2);
    if (look.filled) {
      QColor shadow(Qt::black);
      shadow.setAlphaF(static_cast<float>(look.shadowOpacity));
      RoundedSurface(QBrush(shadow), std::nullopt, 9).paint(painter, box.translated(0, 1));
      RoundedSurface(QBrush(resolved(appearance_, look.fill)), std::nullopt, 9).paint(painter, box);
    }
    painter.setPen(resolved(appearance_, look.text));
    painter.setFont(font());
    painter.drawText(box, Qt::AlignCenter, text());
  }

 private:
  NotNull<const look::CurrentAppearance> appearance_;
};

}  // namespace

Segmented::Segmented(NotNull<const look::CurrentAppearance> appearance, std::vector<Option> options, QString value,
                     QWidget* parent, Width width)
    : QWidget(parent), appearance_(appearance), options_(std::move(options)), value_(std::move(value)) {
  const bool fills = width == Width::fillsRow;
  auto* track = new QHBoxLayout(this);
  track->setContentsMargins(3, 3, 3, 3);
  track->setSpacing(2);
  for (const Option& option : options_) {
    auto* segment = new SegmentButton(appearance_, option.label, this);
    if (fills) segment->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Qt toggles a checkable button before clicked(), so clicking the selected segment unchecks
    // it; setValue() checks it again.
    connect(segment, &QAbstractButton::clicked, this, [this, value = option.value] {
      setValue(value);
      emit chosen(value);
    });
    track->addWidget(segment, fills ? 1 : 0);
    segments_.push_back(segment);
  }
  setSizePolicy(fills ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
  // Only after all segments exist, as it indexes them by option.
  setValue(value_);
  followAppearance(appearance_, this, [this] { update(); });
}

void Segmented::setValue(const QString& value) {
  value_ = value;
  for (std::size_t i = 0; i < options_.size(); ++i) segments_[i]->setChecked(options_[i].value == value_);
  update();
}

QAbstractButton* Segmented::segment(const QString& label) const {
  // A label shared by two options finds the first.
  for (QAbstractButton* each : segments_) {
    if (each->text() == label) return each;
  }
  return nullptr;
}

bool Segmented::isSelected(const QString& label) const {
  const QAbstractButton* found = segment(label);
  return found != nullptr && found->isChecked();
}

void Segmented::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  RoundedSurface(QBrush(resolved(appearance_, look::Palette::field)), std::nullopt, 12).paint(painter, QRectF(rect()));
}

}  // namespace corvane::app::desktop
