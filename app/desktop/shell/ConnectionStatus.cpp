#include "app/desktop/shell/ConnectionStatus.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include "app/desktop/shell/ShellLook.h"
#include "app/look/Palette.h"

namespace corvane::app::desktop {

// A 7 pt dot in front of a 13 pt halo: green with a faint halo while connected, amber alone while not.
class ConnectionStatus::Dot : public QWidget {
 public:
  Dot(const look::CurrentAppearance& appearance, QWidget* parent) : QWidget(parent), appearance_(appearance) {
    setFixedSize(13, 13);
  }
  bool connected = false;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QColor dot = appearance_.resolve(connected ? look::Palette::success : look::connectingColor);
    if (connected) {
      painter.setBrush(withAlpha(dot, 0.22));
      painter.drawEllipse(QRectF(0, 0, 13, 13));
    }
    painter.setBrush(dot);
    painter.drawEllipse(QRectF(3, 3, 7, 7));
  }

 private:
  const look::CurrentAppearance& appearance_;
};

ConnectionStatus::ConnectionStatus(ShellScreenModel& model, const look::CurrentAppearance& appearance, QWidget* parent)
    : QWidget(parent), dot_(new Dot(appearance, this)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  label_ = plainTextLabel(appearance, {}, shellFont(12, QFont::DemiBold), look::Palette::secondaryText, this);
  row->addWidget(dot_, 0, Qt::AlignVCenter);
  row->addWidget(label_, 0, Qt::AlignVCenter);
  row->addStretch(1);
  setAccessibleName(QStringLiteral("Connection status"));
  repaintOnAppearanceChange(appearance, dot_);
  update(model.connected());
  connect(&model, &ShellScreenModel::changed, this, [this, &model](model::AppField field) {
    if (field == model::AppField::connected) update(model.connected());
  });
}

QString ConnectionStatus::text() const { return label_->text(); }

void ConnectionStatus::update(bool connected) {
  connected_ = connected;
  dot_->connected = connected;
  const QString text = connected ? QStringLiteral("Connected \u00B7 End-to-end encrypted") : QStringLiteral("Connecting\u2026");
  label_->setText(text);
  label_->setAccessibleName(text);
  dot_->update();
}

}  // namespace corvane::app::desktop
