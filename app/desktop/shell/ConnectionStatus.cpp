#include "app/desktop/shell/ConnectionStatus.h"

#include <QHBoxLayout>
#include <QLabel>
#include <optional>
#include <string>

#include "app/desktop/components/TextLabels.h"
#include "app/desktop/components/TypeScale.h"
#include "app/look/Palette.h"

namespace corvane::app::desktop {

ConnectionStatus::ConnectionStatus(ShellScreenModel& model, const look::CurrentAppearance& appearance, QWidget* parent)
    : QWidget(parent), dot_(new ConnectionDot(appearance, this)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  label_ = textLabel(appearance, {}, pixelFont(12, QFont::DemiBold), look::Palette::secondaryText, this);
  row->addWidget(dot_, 0, Qt::AlignVCenter);
  row->addWidget(label_, 0, Qt::AlignVCenter);
  row->addStretch(1);
  setAccessibleName(QStringLiteral("Connection status"));
  update(model);
  connect(&model, &ShellScreenModel::changed, this, [this, &model](model::AppField field) {
    if (field == model::AppField::connected || field == model::AppField::roomsUnread ||
        field == model::AppField::roomListFailure) {
      update(model);
    }
  });
}

QString ConnectionStatus::text() const { return label_->text(); }

void ConnectionStatus::update(const ShellScreenModel& model) {
  connected_ = model.connected();
  dot_->setConnected(connected_);
  // While the room list is still to be read, or after its read failed for good, an empty list is
  // not the account's: the line says so, and why.
  const std::optional<std::string>& failure = model.roomListFailure();
  const QString text = !connected_           ? QStringLiteral("Connecting\u2026")
                       : failure             ? QStringLiteral("Connected \u00B7 ") + QString::fromStdString(*failure)
                       : model.roomsUnread() ? QStringLiteral("Connected \u00B7 Reading your conversations\u2026")
                                             : QStringLiteral("Connected \u00B7 End-to-end encrypted");
  label_->setText(text);
  label_->setAccessibleName(text);
}

}  // namespace corvane::app::desktop
