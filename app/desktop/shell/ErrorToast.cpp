/*
 * Shows the model's error as a text with a dismiss button on a rounded surface. The model holds
 * the state: its changed signal leads to showError, which hands the error to the timer and the
 * label. The button and the timer both end the error by calling dismissError on the model, and
 * neither touches the label directly.
 */
#include "app/desktop/shell/ErrorToast.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

#include "app/desktop/components/RoundedSurface.h"
#include "app/desktop/components/TextLabels.h"
#include "app/desktop/components/TypeScale.h"
#include "app/desktop/components/WidgetLook.h"
#include "app/desktop/components/WrappingText.h"
#include "app/look/Palette.h"
#include "app/look/Utf8Text.h"

namespace corvane::app::desktop {

ErrorToast::ErrorToast(ShellScreenModel& model, async::TimerSource& timers, async::Executor& main,
                       const look::CurrentAppearance& appearance, QWidget* parent)
    : QWidget(parent),
      model_(model),
      appearance_(appearance),
      timer_(
          timers, main, [&model] { return model.error(); }, [&model] { model.dismissError(); }) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(10, 18, 10, 10);  // 8 more above the toast's own 10
  row->setSpacing(8);
  auto* symbol = symbolLabel(appearance, "exclamationmark.circle.fill", 15, look::Palette::danger, this);
  label_ = wrappingLabel(appearance, {}, pixelFont(13), look::Palette::text, this);
  dismiss_ = new QToolButton(this);
  dismiss_->setAutoRaise(true);
  appearance.follow(dismiss_, [button = dismiss_, &appearance] {
    button->setIcon(QIcon(symbolPixmap("xmark", appearance.resolve(look::Palette::text), 10, kSymbolRatio)));
  });
  dismiss_->setAccessibleName(QStringLiteral("Dismiss"));
  dismiss_->setToolTip(QStringLiteral("Dismiss"));
  row->addWidget(symbol, 0, Qt::AlignTop);
  row->addWidget(label_, 1, Qt::AlignTop);
  row->addWidget(dismiss_, 0, Qt::AlignTop);
  setAccessibleName(QStringLiteral("Error"));
  repaintOnAppearanceChange(appearance, this);

  // The click changes only the model; the label is updated when the model reports its error field
  // as changed.
  connect(dismiss_, &QToolButton::clicked, this, [this] { model_.dismissError(); });
  connect(&model, &ShellScreenModel::changed, this, [this](model::AppField field) {
    if (field == model::AppField::error) showError(model_.error());
  });
  // The signal reports later changes only, so an error already set when the toast is made is read
  // here.
  showError(model.error());
}

// Stops the clock without dismissing, so the model's error outlives the widget.
ErrorToast::~ErrorToast() { timer_.stop(); }

QString ErrorToast::text() const { return label_->plainText(); }

void ErrorToast::showError(const std::optional<std::string>& error) {
  // The timer gets the empty value too, not just new errors, so it learns when the error has been
  // cleared.
  timer_.show(error);
  const QString text = error ? look::utf8Text(*error) : QString();
  label_->setPlainText(text);
  label_->setAccessibleName(text);
}

void ErrorToast::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The top 8 points stay unpainted as a gap above the toast: at a height of 60 the surface runs
  // from 8 to 60. The layout's top margin of 18 counts on this.
  RoundedSurface{appearance_.resolve(look::Palette::fill), {}, 12}.paint(painter, QRectF(rect()).adjusted(0, 8, 0, 0));
}

}  // namespace corvane::app::desktop
