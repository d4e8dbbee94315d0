#pragma once
// A room's members as a list model, in the details sheet's order (owners, moderators, members, any
// other role; each rank by display name): each row's name, role badge and what the user may do to
// the member, worked out again when the members, the names, the room or the user's role change;
// the presence under the name read as the row is painted. A refresh tells the view only of the rows
// that came, went, moved or show something else.
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QCollator>

#include "app/desktop/components/KeyedListModel.h"
#include "app/desktop/rooms/RoomInfoRules.h"
#include "app/desktop/rooms/RoomSheetsModel.h"

namespace corvane::app::desktop {

// One member's row.
struct MemberRow {
  model::RoomMember member;
  // The person's name, with " (you)" on the user's own row.
  QString name;
  std::optional<QString> badge;
  MemberRowPlan plan;
  bool operator==(const MemberRow&) const = default;
};

class MemberItems final : public KeyedListModel {
  Q_OBJECT

 public:
  enum Role {
    UserRole = Qt::UserRole + 1,  // the member's id
    SubtitleRole,                 // "AI assistant", the presence, or nothing
    BadgeRole,                    // the role's badge, or nothing
    MoreRole,                     // the row has the More button (the user may remove the member)
    OnlineRole,                   // the member has a presence entry
  };

  // `model` must outlive this object.
  MemberItems(const RoomSheetsModel& model, std::string roomId, QObject* parent = nullptr);

  // The rows from the model as it is now; the view is told only when they changed.
  void refresh();
  // These people's presence changed: their rows are painted again.
  void presenceChanged(const std::set<std::string>& users);

  const std::vector<MemberRow>& rows() const { return rows_; }
  const MemberRow& row(int row) const { return rows_.at(static_cast<std::size_t>(row)); }
  // The member's row; -1 when they are not listed.
  int rowOf(const std::string& user) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  std::optional<std::string> subtitle(const MemberRow& row) const;

  const RoomSheetsModel& model_;
  std::string roomId_;
  QCollator collator_;
  std::vector<MemberRow> rows_;
};

}  // namespace corvane::app::desktop
