/*
 * Holds the room list's plan as a flat Qt model and works out a row's texts and people on first
 * request, in shown(), keeping them in displays_ until that slot is reset. plan_ and displays_ run
 * in parallel by row number and roomRows_ maps a room's key to its row, so setPlan brings all
 * three in line with the new plan. Changes to content empty slots and emit dataChanged, and the
 * next data() call for such a row fills its slot again. The selection is kept apart from the
 * displays, so moving it empties none.
 */
#include "app/desktop/shell/RoomListItems.h"

#include <utility>

#include "app/look/Utf8Text.h"

namespace corvane::app::desktop {
namespace {

// Compares identity and not content: a header whose count goes from 3 to 4 still matches and keeps
// its place.
bool samePlanPlace(const PlanItem& left, const PlanItem& right) {
  return left.kind == right.kind && left.key == right.key;
}

// What a screen reader says after a row's title: the state icons' labels, the marker, the preview.
QString roomRowDescription(const RoomRowDisplay& display) {
  // A muted room with an unread dot and the preview "Hi" reads "Muted, Unread, Hi".
  QStringList parts;
  if (display.muted) parts.push_back(QStringLiteral("Muted"));
  if (display.flagged) parts.push_back(QStringLiteral("Flagged"));
  if (display.marker == RowMarker::unreadDot) parts.push_back(QStringLiteral("Unread"));
  if (display.marker == RowMarker::loadFailed) parts.push_back(look::utf8Text(kRoomLoadFailedTip));
  parts.push_back(look::utf8Text(display.preview));
  return parts.join(QStringLiteral(", "));
}

}  // namespace

RoomListItems::RoomListItems(const ShellScreenModel& model, QObject* parent)
    : QAbstractListModel(parent), model_(model) {}

void RoomListItems::setPlan(std::vector<PlanItem> plan) {
  ++plansTaken_;
  roomRows_.clear();
  // Sized once: a start's first plan brings a thousand rows at once.
  roomRows_.reserve(plan.size());
  // Runs before the items are moved out of the plan below, while their keys can still be read. On
  // a duplicate key try_emplace keeps the first row, as the scan in rowOf would.
  for (std::size_t at = 0; at < plan.size(); ++at) {
    if (plan[at].kind == PlanItem::Kind::row) roomRows_.try_emplace(plan[at].key, static_cast<int>(at));
  }
  // Only the common start is kept: from A, B, C to A, C, D kept is 1, so rows 1 to 2 are removed
  // and two inserted, although C is in both.
  std::size_t kept = 0;
  while (kept < plan_.size() && kept < plan.size() && samePlanPlace(plan_[kept], plan[kept])) ++kept;
  const int keptRows = static_cast<int>(kept);
  if (kept < plan_.size()) {
    beginRemoveRows({}, keptRows, static_cast<int>(plan_.size()) - 1);
    plan_.resize(kept);
    displays_.resize(kept);
    endRemoveRows();
  }
  // Kept items can still differ in title, count or summary, so they take the new content and lose
  // their displays.
  for (std::size_t at = 0; at < kept; ++at) plan_[at] = std::move(plan[at]);
  displays_.assign(kept, std::nullopt);
  if (kept > 0) emit dataChanged(index(0), index(keptRows - 1));
  if (kept < plan.size()) {
    beginInsertRows({}, keptRows, static_cast<int>(plan.size()) - 1);
    plan_.reserve(plan.size());
    for (std::size_t at = kept; at < plan.size(); ++at) plan_.push_back(std::move(plan[at]));
    // Must come before endInsertRows: the view may ask for the new rows at once, and shown() reads
    // their slots with at(), which throws past the end.
    displays_.resize(plan_.size());
    endInsertRows();
  }
}

void RoomListItems::displaysChanged() {
  displays_.assign(plan_.size(), std::nullopt);
  if (!plan_.empty()) emit dataChanged(index(0), index(static_cast<int>(plan_.size()) - 1));
}

void RoomListItems::roomChanged(int row, model::RoomSummary room) {
  // The key and roomRows_ stay as they are, so the summary must be of the room already at this
  // row, and its place must not have changed.
  plan_.at(static_cast<std::size_t>(row)).room = std::move(room);
  rowChanged(row);
}

void RoomListItems::rowChanged(int row) {
  // Emptied before the signal, so that whoever reads the row in answer to it gets fresh values.
  displays_.at(static_cast<std::size_t>(row)).reset();
  ++rowsChanged_;
  emit dataChanged(index(row), index(row));
}

// Only the rows with a display: a row not worked out yet reads the model when it is painted.
void RoomListItems::peopleChanged(const std::set<std::string>& people, const std::set<std::string>& presence) {
  for (std::size_t at = 0; at < displays_.size(); ++at) {
    if (!displays_[at]) continue;
    // Refers into the slot that rowChanged empties, so it must not be used after that call.
    const RoomRowPeople& shows = displays_[at]->people;
    if (shows.namesAnyOf(people) || shows.showsPresenceOfAnyOf(presence)) rowChanged(static_cast<int>(at));
  }
}

void RoomListItems::membersChanged(const std::string& room) {
  const int row = rowOf(PlanItem::Kind::row, room);
  if (row < 0) return;
  const std::size_t at = static_cast<std::size_t>(row);
  const PlanItem& planned = plan_[at];
  if (!displays_[at] || !planned.room || planned.room->type != model::RoomType::dm) return;
  const RoomRowPeople& shows = displays_[at]->people;
  // Compares what the row was worked out with against the model's present answer; a member change
  // that leaves both the same repaints nothing.
  if (shows.partner != model_.dmPartner(room) || shows.assistant != model_.aiMember(room)) rowChanged(row);
}

void RoomListItems::setSelection(std::optional<std::string> room) {
  if (room == selection_) return;
  // Both the row losing the mark and the one gaining it need a repaint. A selected room without a
  // row is still remembered and is marked once a plan brings it.
  const std::optional<std::string> before = std::exchange(selection_, std::move(room));
  for (const std::optional<std::string>& changed : {before, selection_}) {
    if (!changed) continue;
    const int row = rowOf(PlanItem::Kind::row, *changed);
    if (row >= 0) emit dataChanged(index(row), index(row), {SelectedRole});
  }
}

const RoomListItems::ShownRow& RoomListItems::shown(int row) const {
  const std::size_t at = static_cast<std::size_t>(row);
  // The reference handed out lasts until this slot is reset or a new plan arrives.
  std::optional<ShownRow>& cached = displays_.at(at);
  if (!cached) {
    const PlanItem& planned = plan_.at(at);
    static const model::RoomSummary noRoom;
    const model::RoomSummary& room = planned.room ? *planned.room : noRoom;
    const RoomRowSources sources = roomRowSources(model_, room);
    // Both come from the same sources, so the people kept are those the display was made with.
    cached = ShownRow{roomRowDisplay(room, sources), roomRowPeople(room, sources)};
  }
  return *cached;
}

const RoomRowDisplay& RoomListItems::display(int row) const { return shown(row).display; }

const RoomRowPeople& RoomListItems::people(int row) const { return shown(row).people; }

int RoomListItems::rowOf(PlanItem::Kind kind, std::string_view key) const {
  if (kind == PlanItem::Kind::row) {
    const auto found = roomRows_.find(std::string(key));
    return found == roomRows_.end() ? -1 : found->second;
  }
  for (std::size_t at = 0; at < plan_.size(); ++at) {
    if (plan_[at].kind == kind && plan_[at].key == key) return static_cast<int>(at);
  }
  return -1;
}

int RoomListItems::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(plan_.size());
}

Qt::ItemFlags RoomListItems::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  const PlanItem::Kind kind = item(index.row()).kind;
  if (kind == PlanItem::Kind::row || kind == PlanItem::Kind::header) return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  return Qt::ItemIsEnabled;
}

QVariant RoomListItems::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const PlanItem& planned = item(index.row());
  const bool isRow = planned.kind == PlanItem::Kind::row;
  switch (role) {
    case KindRole: return static_cast<int>(planned.kind);
    case KeyRole: return look::utf8Text(planned.key);
    // An empty selection equals no key, not even an empty one.
    case SelectedRole: return isRow && selection_ == planned.key;
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
      if (isRow) return look::utf8Text(display(index.row()).title);
      if (planned.kind == PlanItem::Kind::searchResults || planned.kind == PlanItem::Kind::keysBanner) return {};
      return look::utf8Text(planned.title);
    case Qt::AccessibleDescriptionRole:
      if (isRow) return roomRowDescription(display(index.row()));
      if (planned.kind == PlanItem::Kind::header) {
        // A closed section of 12 reads "12, collapsed".
        return QStringLiteral("%1, %2")
            .arg(planned.count)
            .arg(planned.collapsed ? QStringLiteral("collapsed") : QStringLiteral("expanded"));
      }
      return {};
    case Qt::ToolTipRole:
      if (isRow && display(index.row()).marker == RowMarker::loadFailed) return look::utf8Text(kRoomLoadFailedTip);
      return {};
    default: return {};
  }
}

}  // namespace corvane::app::desktop
