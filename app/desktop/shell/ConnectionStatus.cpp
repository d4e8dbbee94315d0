/*
 * Lays out the dot, the wrapping sentence and the button, and fills all three from the model in
 * one place, update. The constructor calls it once for the starting state, and after that it runs
 * whenever the model reports a change to a field the line depends on. A click on the button only
 * starts the reading again; the sentence itself moves when the model changes.
 */
#include "app/desktop/shell/ConnectionStatus.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>
#include <optional>
#include <string>

#include "app/desktop/components/FormButton.h"
#include "app/desktop/components/TextLabels.h"
#include "app/desktop/components/TypeScale.h"
#include "app/look/Palette.h"

namespace corvane::app::desktop {

ConnectionStatus::ConnectionStatus(ShellScreenModel& model, async::Executor& main,
                                   const look::CurrentAppearance& appearance, QWidget* parent)
    : QWidget(parent), dot_(new ConnectionDot(appearance, this)), tasks_(&main) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  auto* texts = new QVBoxLayout;
  texts->setContentsMargins(0, 0, 0, 0);
  texts->setSpacing(2);
  label_ = wrappingLabel(appearance, {}, pixelFont(12, QFont::DemiBold), look::Palette::secondaryText, this);
  label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // Ignored keeps the text's own width out of the layout, so a long failure cannot push the column
  // wider: the label takes the width that is left and wraps in it.
  label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  texts->addWidget(label_);
  tryAgain_ = new FormButton(&appearance, QStringLiteral("Try again"), FormButton::Role::normal, "arrow.clockwise", this);
  tryAgain_->setFont(pixelFont(12, QFont::DemiBold));
  texts->addWidget(tryAgain_, 0, Qt::AlignLeft);
  // The dot stands by the text's first line.
  auto* dotPlace = new QVBoxLayout;
  dotPlace->setContentsMargins(0, 2, 0, 0);
  dotPlace->addWidget(dot_);
  dotPlace->addStretch(1);
  row->addLayout(dotPlace);
  row->addLayout(texts, 1);
  setAccessibleName(QStringLiteral("Connection status"));
  connect(tryAgain_, &QPushButton::clicked, this, [this, &model] {
    // The reading's failure is what the model then says of the list, on this line.
    tasks_.run<model::Done>("read the room list again", model.readRoomsAgain());
  });
  update(model);
  connect(&model, &ShellScreenModel::changed, this, [this, &model](model::AppField field) {
    // These are the three fields update reads; a change to another one cannot alter the line.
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
  const std::optional<std::string> failure = connected_ ? model.roomListFailure() : std::nullopt;
  // The order decides: having no connection hides everything else, and a failure goes before the
  // unread state, so a list that is both failed and unread shows the failure.
  const QString text = !connected_           ? QStringLiteral("Connecting\u2026")
                       : failure             ? QStringLiteral("Connected \u00B7 ") + QString::fromStdString(*failure)
                       : model.roomsUnread() ? QStringLiteral("Connected \u00B7 Reading your conversations\u2026")
                                             : QStringLiteral("Connected \u00B7 End-to-end encrypted");
  label_->setPlainText(text);
  label_->setAccessibleName(text);
  // The failure counts as none while not connected, so the button goes away with the connection
  // even if the model still holds one.
  tryAgain_->setVisible(failure.has_value());
}

}  // namespace corvane::app::desktop
