#pragma once
// The room list's items as a list model for the view that paints them: one item per entry of the
// section plan, with the rows' display values worked out only when an item is asked for (painted
// or read by accessibility), so a long list costs nothing for the rows out of sight. Beside each
// display it keeps whom the row shows, so that a change of a person repaints only the rows that
// show them.
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include <QAbstractListModel>

#include "app/desktop/shell/RoomRowDisplay.h"
#include "app/desktop/shell/SectionPlan.h"
#include "app/desktop/shell/ShellScreenModel.h"

namespace corvane::app::desktop {

class RoomListItems final : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role {
    KindRole = Qt::UserRole + 1,  // PlanItem::Kind as an int
    KeyRole,                      // the collapse key, the room id or the folder id
    SelectedRole,                 // a row of the selected room
  };

  explicit RoomListItems(const ShellScreenModel& model, QObject* parent = nullptr);

  // Takes a new plan. The leading items that keep their kind and key stay in place (the widgets
  // the view shows for them stay too); the others are removed and the new ones inserted.
  void setPlan(std::vector<PlanItem> plan);
  // The rows' texts are worked out again (the model changed what they show).
  void displaysChanged();
  // The row of a room takes its new summary; only that row is worked out again.
  void roomChanged(int row, model::RoomSummary room);
  // The rows shown so far that name one of `people`, or show the presence of one of `presence`,
  // are worked out again; the others stay as they are.
  void peopleChanged(const std::set<std::string>& people, const std::set<std::string>& presence);
  // The room's members changed: its row, when it is a direct message shown so far whose partner or
  // assistant is now another, is worked out again.
  void membersChanged(const std::string& room);
  void setSelection(std::optional<std::string> room);

  const std::vector<PlanItem>& plan() const { return plan_; }
  const PlanItem& item(int row) const { return plan_.at(static_cast<std::size_t>(row)); }
  // The display of a row item.
  const RoomRowDisplay& display(int row) const;
  // The first item of `kind` with `key`; -1 when none. A room's row is found without a scan.
  int rowOf(PlanItem::Kind kind, std::string_view key) const;
  // Whom the row shows; worked out with its display.
  const RoomRowPeople& people(int row) const;
  // How often the plan changed, and how many rows were worked out again one by one.
  std::size_t plansTaken() const { return plansTaken_; }
  std::size_t rowsChanged() const { return rowsChanged_; }

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  const ShellScreenModel& model_;
  std::vector<PlanItem> plan_;
  struct ShownRow {
    RoomRowDisplay display;
    RoomRowPeople people;
  };
  const ShownRow& shown(int row) const;
  // The row is worked out again and repainted.
  void rowChanged(int row);

  mutable std::vector<std::optional<ShownRow>> displays_;
  std::optional<std::string> selection_;
  std::unordered_map<std::string, int> roomRows_;
  std::size_t plansTaken_ = 0;
  std::size_t rowsChanged_ = 0;
};

}  // namespace corvane::app::desktop
