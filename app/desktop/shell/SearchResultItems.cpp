/*
 * Turns each new set of search rows into the smallest list changes it can, so a view keeps its
 * place and unchanged hits keep their prepared texts. An update first removes the hits that went,
 * then walks the old and new rows together, changing or inserting as it goes. If the kept hits are
 * out of order or a key repeats, it rebuilds the whole list instead. Rows and hits are parallel
 * vectors, and every change touches both.
 */
#include "app/desktop/shell/SearchResultItems.h"

#include <chrono>
#include <iterator>
#include <unordered_map>
#include <utility>

#include <QDateTime>

#include "app/look/Utf8Text.h"

namespace corvane::app::desktop {
namespace {

std::string hitKey(const SearchRow& row) {
  std::string key = row.room;
  // The zero byte marks where the room ends: without it, "ab" with "c" and "a" with "bc" would
  // give the same key.
  key.push_back('\0');
  return key.append(row.lineId);
}

bool sameHit(const SearchRow& left, const SearchRow& right) {
  return left.room == right.room && left.lineId == right.lineId;
}

QDateTime hitDate(model::Instant at) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
  return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(ms), QTimeZone::utc());
}

}  // namespace

SearchResultItems::SearchResultItems(QFont messageFont, QObject* parent)
    : QAbstractListModel(parent), messageFont_(std::move(messageFont)) {}

SearchHit SearchResultItems::workOut(const SearchRow& row, const look::DateContext& dates) {
  ++hitsWorkedOut_;
  SearchHit hit;
  hit.title = look::utf8Text(row.title);
  hit.time = look::shortTime(hitDate(row.at), dates, dates_);
  const QString message = look::utf8Text(row.message);
  hit.message = std::make_unique<SearchResultText>(message, messageFont_);
  hit.accessibleName = hit.title + QStringLiteral(": ") + message;
  return hit;
}

bool SearchResultItems::removeGone(const std::vector<SearchRow>& rows) {
  std::unordered_map<std::string, std::size_t> places;
  places.reserve(rows.size());
  bool unique = true;
  // The insertion stands left of the && so that it still runs after a duplicate was found;
  // otherwise later keys would be missing and their hits removed as gone.
  for (std::size_t at = 0; at < rows.size(); ++at) unique = places.try_emplace(hitKey(rows[at]), at).second && unique;
  // From the back, a run of gone hits at a time.
  std::size_t end = rows_.size();
  // Going backwards keeps the earlier indexes valid after an erase. With A B C D held and A D
  // wanted, D is passed over, then B and C go as one removal of rows 1 to 2.
  while (end > 0) {
    if (places.contains(hitKey(rows_[end - 1]))) {
      --end;
      continue;
    }
    std::size_t start = end - 1;
    while (start > 0 && !places.contains(hitKey(rows_[start - 1]))) --start;
    beginRemoveRows({}, static_cast<int>(start), static_cast<int>(end) - 1);
    rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(start), rows_.begin() + static_cast<std::ptrdiff_t>(end));
    hits_.erase(hits_.begin() + static_cast<std::ptrdiff_t>(start), hits_.begin() + static_cast<std::ptrdiff_t>(end));
    endRemoveRows();
    end = start;
  }
  if (!unique) return false;
  std::size_t last = 0;
  for (std::size_t at = 0; at < rows_.size(); ++at) {
    const std::size_t place = places.at(hitKey(rows_[at]));
    // Places must strictly rise. An equal place means the list itself holds a key twice, which a
    // reset with repeated keys can leave behind.
    if (at > 0 && place <= last) return false;
    last = place;
  }
  return true;
}

void SearchResultItems::reset(std::vector<SearchRow> rows, const look::DateContext& dates) {
  ++resets_;
  beginResetModel();
  hits_.clear();
  hits_.reserve(rows.size());
  // The hits are made before the rows are moved away, as they are read from them.
  for (const SearchRow& row : rows) hits_.push_back(workOut(row, dates));
  rows_ = std::move(rows);
  endResetModel();
}

void SearchResultItems::setRows(std::vector<SearchRow> rows, const look::DateContext& dates) {
  // Hits that went are already removed when this returns false, and the reset then replaces the
  // rest.
  if (!removeGone(rows)) {
    reset(std::move(rows), dates);
    return;
  }
  // What stays is in the new order: each new row is the next kept hit or one to insert before it.
  std::size_t at = 0;
  std::size_t index = 0;
  while (index < rows.size()) {
    if (at < rows_.size() && sameHit(rows_[at], rows[index])) {
      if (rows_[at] != rows[index]) {
        // Worked out before the row is moved from. An unchanged row skips this, so its time text
        // stays as it was.
        hits_[at] = workOut(rows[index], dates);
        rows_[at] = std::move(rows[index]);
        emit dataChanged(this->index(static_cast<int>(at)), this->index(static_cast<int>(at)));
      }
      ++at;
      ++index;
      continue;
    }
    // Gathers new rows up to the next kept hit, or to the end when none is left, for a single
    // insertion. With A C kept and A B C wanted, B goes in at row 1 and C is then matched at row
    // 2.
    std::size_t end = index + 1;
    while (end < rows.size() && (at >= rows_.size() || !sameHit(rows_[at], rows[end]))) ++end;
    const auto first = static_cast<int>(at);
    beginInsertRows({}, first, first + static_cast<int>(end - index) - 1);
    std::vector<SearchHit> made;
    made.reserve(end - index);
    for (std::size_t from = index; from < end; ++from) made.push_back(workOut(rows[from], dates));
    const auto place = static_cast<std::ptrdiff_t>(at);
    hits_.insert(hits_.begin() + place, std::make_move_iterator(made.begin()), std::make_move_iterator(made.end()));
    rows_.insert(rows_.begin() + place, std::make_move_iterator(rows.begin() + static_cast<std::ptrdiff_t>(index)),
                 std::make_move_iterator(rows.begin() + static_cast<std::ptrdiff_t>(end)));
    // Views may read the new rows as soon as this is called, so both vectors must be filled by
    // now.
    endInsertRows();
    at += end - index;
    index = end;
  }
}

int SearchResultItems::rowCount(const QModelIndex& parent) const {
  // A flat list: a hit has no rows beneath it.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

Qt::ItemFlags SearchResultItems::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

QVariant SearchResultItems::data(const QModelIndex& index, int role) const {
  // An index that is invalid, out of range or from another model gets an empty value, before the
  // checked lookups below could throw.
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  const SearchRow& shown = row(index.row());
  const SearchHit& worked = hit(index.row());
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: return worked.accessibleName;
    case RoomRole: return look::utf8Text(shown.room);
    case LineRole: return look::utf8Text(shown.lineId);
    case SenderRole: return look::utf8Text(shown.user);
    case TimeRole: return worked.time;
    default: return {};
  }
}

}  // namespace corvane::app::desktop
