/*
 * Presents a room's members as a flat list model, one row per member, sorted by name. refresh()
 * rebuilds the rows from the model and replaces the old ones by user id. Presence is not stored in
 * the rows: data() looks it up on every call, so presenceChanged() only has to announce which rows
 * to read again.
 */
#include "app/desktop/rooms/MemberItems.h"

#include <algorithm>
#include <utility>

#include <QLocale>

namespace corvane::app::desktop {

MemberItems::MemberItems(const RoomSheetsModel& model, std::string roomId, QObject* parent)
    : KeyedListModel(parent), model_(model), roomId_(std::move(roomId)), collator_(QLocale()) {}

void MemberItems::refresh() {
  std::vector<MemberRow> rows;
  // With no member list for the room, the new rows stay empty and the replacement below clears the
  // list.
  if (const std::vector<model::RoomMember>* members = model_.members(roomId_)) {
    const SignedInFacts& facts = model_.facts();
    const model::RoomSummary* room = model_.room(roomId_);
    const MemberRowFacts shared{facts.myUserId(), model_.myRole(roomId_),
                                room != nullptr ? std::optional(room->type) : std::nullopt};
    // Sorted as a copy, because the model's own list is const; its members are then moved into the
    // rows.
    std::vector<model::RoomMember> ordered = *members;
    sortMembers(ordered, [&facts](const std::string& user) { return facts.personName(user); }, collator_);
    rows.reserve(ordered.size());
    for (model::RoomMember& member : ordered) {
      MemberRow row;
      row.plan = memberRowPlan(member, shared);
      row.name = QString::fromStdString(memberRowName(facts.personName(member.userId), row.plan.isMe));
      if (const std::optional<std::string> badge = roleBadge(member.role)) row.badge = QString::fromStdString(*badge);
      // Moved last: the plan, name and badge above still read from the member.
      row.member = std::move(member);
      rows.push_back(std::move(row));
    }
  }
  replaceRows(rows_, std::move(rows), [](const MemberRow& row) -> const std::string& { return row.member.userId; });
}

// Announces one range from the first to the last affected row. If rows 2 and 7 match, rows 2 to 7
// are all read again, which costs a little but changes nothing in between.
void MemberItems::presenceChanged(const std::set<std::string>& users) {
  int first = -1;
  int last = -1;
  for (std::size_t at = 0; at < rows_.size(); ++at) {
    if (!users.contains(rows_[at].member.userId)) continue;
    if (first < 0) first = static_cast<int>(at);
    last = static_cast<int>(at);
  }
  if (first >= 0) emit dataChanged(index(first), index(last));
}

int MemberItems::rowOf(const std::string& user) const {
  const auto found =
      std::find_if(rows_.begin(), rows_.end(), [&user](const MemberRow& row) { return row.member.userId == user; });
  // Gives -1 for a user who is not in the list.
  return found == rows_.end() ? -1 : static_cast<int>(found - rows_.begin());
}

int MemberItems::rowCount(const QModelIndex& parent) const {
  // A valid parent is a row, and rows in a flat list have no children.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

std::optional<std::string> MemberItems::subtitle(const MemberRow& row) const {
  return memberSubtitle(row.member.userId, model_.facts().presence(row.member.userId));
}

QVariant MemberItems::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const MemberRow& shown = rows_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: return shown.name;
    case Qt::AccessibleDescriptionRole: {
      QStringList parts;
      if (const std::optional<std::string> text = subtitle(shown)) parts << QString::fromStdString(*text);
      if (shown.badge) parts << *shown.badge;
      // The subtitle comes first, then the badge; with neither, the description is an empty
      // string.
      return parts.join(QStringLiteral(", "));
    }
    case UserRole: return QString::fromStdString(shown.member.userId);
    case SubtitleRole: {
      const std::optional<std::string> text = subtitle(shown);
      return text ? QVariant(QString::fromStdString(*text)) : QVariant();
    }
    case BadgeRole: return shown.badge ? QVariant(*shown.badge) : QVariant();
    case MoreRole: return shown.plan.mayRemove;
    case OnlineRole: return model_.facts().presence(shown.member.userId).has_value();
    default: return {};
  }
}

}  // namespace corvane::app::desktop
