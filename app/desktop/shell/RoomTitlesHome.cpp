/*
 * Builds a plain home widget around one list, which is filled from the model at once and rebuilt
 * whole whenever its rooms or people change.
 */
#include "app/desktop/shell/RoomTitlesHome.h"

#include <QListWidget>
#include <QVBoxLayout>

namespace corvane::app::desktop {
namespace {

void fillRoomTitles(QListWidget& list, const model::AppModel& model) {
  // Clearing deletes the items, so the selection is lost at each refill.
  list.clear();
  for (const model::RoomSummary& room : model.rooms()) {
    const QString title = QString::fromStdString(model.roomTitle(room));
    // Constructing the item with the list appends it and gives the list ownership.
    auto* item = new QListWidgetItem(title, &list);
    item->setData(Qt::AccessibleTextRole, title);
    item->setData(Qt::UserRole, QString::fromStdString(room.roomId));
  }
}

}  // namespace

QWidget* makeRoomTitlesHome(model::AppModel& model, QWidget* parent) {
  auto* home = new QWidget(parent);
  home->setAccessibleName(QStringLiteral("Home"));
  auto* layout = new QVBoxLayout(home);
  auto* list = new QListWidget(home);
  list->setAccessibleName(QStringLiteral("Chats"));
  layout->addWidget(list);
  fillRoomTitles(*list, model);
  // The list is the connection's context, so destroying it disconnects the lambda that captured
  // it.
  QObject::connect(&model, &model::AppModel::changed, list, [list, &model](model::AppField field) {
    if (field == model::AppField::rooms || field == model::AppField::people) fillRoomTitles(*list, model);
  });
  return home;
}

}  // namespace corvane::app::desktop
