/*
 * Shows a chosen subset of a source list model as a list model of its own. rows_ holds the source
 * row numbers that accepts_ takes, in ascending order, and reads go through it to the source. The
 * source's signals are turned into updates of rows_ and, where the shown rows differ, matching
 * signals to the views. With rootsMatter_ set, acceptance also depends on which thread roots are
 * loaded, so a root with replies arriving or leaving has every row checked again by refilter().
 */
#include "app/desktop/conversation/HistoryFilter.h"

#include <algorithm>

namespace corvane::app::desktop {

HistoryFilter::HistoryFilter(HistoryRows& source, Accepts accepts, bool rootsMatter, bool fetches, QObject* parent)
    : QAbstractListModel(parent), source_(&source), accepts_(std::move(accepts)), rootsMatter_(rootsMatter),
      fetches_(fetches) {
  for (int row = 0; row < source_->rowCount(); ++row) {
    if (accepts_(*source_, row)) rows_.push_back(row);
  }
  connect(source_, &QAbstractItemModel::rowsInserted, this,
          [this](const QModelIndex&, int first, int last) { inserted(first, last); });
  // Heard before the removal as well, because the leaving lines can be read only while the source
  // still has them.
  connect(source_, &QAbstractItemModel::rowsAboutToBeRemoved, this,
          [this](const QModelIndex&, int first, int last) { aboutToBeRemoved(first, last); });
  connect(source_, &QAbstractItemModel::rowsRemoved, this,
          [this](const QModelIndex&, int first, int last) { removed(first, last); });
  connect(source_, &QAbstractItemModel::rowsMoved, this,
          [this](const QModelIndex&, int start, int end, const QModelIndex&, int destination) {
            moved(start, end, destination);
          });
  connect(source_, &QAbstractItemModel::dataChanged, this,
          [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
            changed(topLeft.row(), bottomRight.row());
          });
  connect(source_, &QAbstractItemModel::modelReset, this, &HistoryFilter::reset);
  connect(source_, &QAbstractItemModel::layoutChanged, this, &HistoryFilter::refilter);
}

HistoryFilter* HistoryFilter::topLevel(HistoryRows& source, QObject* parent) {
  return new HistoryFilter(
      source,
      [](const HistoryRows& rows, int row) {
        // A pending reply is kept out even while its root is not loaded; a reply in the log shows
        // here until its root is held.
        const std::optional<std::string>& root = rows.threadRoot(row);
        if (!rows.isLogRow(row)) return !root.has_value();
        return !root.has_value() || !rows.holdsLine(*root);
      },
      true, true, parent);
}

HistoryFilter* HistoryFilter::thread(HistoryRows& source, std::string root, QObject* parent) {
  return new HistoryFilter(
      source,
      [root = std::move(root)](const HistoryRows& rows, int row) {
        if (rows.threadRoot(row) == root) return true;
        // The root line belongs to its thread too, but only as a log row. Each row is judged by
        // itself, without asking which other lines are loaded, so rootsMatter is false.
        const model::Line* line = rows.isLogRow(row) ? rows.line(row) : nullptr;
        return line != nullptr && line->msgId == root;
      },
      false, false, parent);
}

int HistoryFilter::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant HistoryFilter::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.parent().isValid() || index.row() >= rowCount()) return {};
  return source_->data(source_->index(sourceRow(index.row())), role);
}

bool HistoryFilter::canFetchMore(const QModelIndex& parent) const {
  return fetches_ && !parent.isValid() && source_->canFetchMore(QModelIndex());
}

void HistoryFilter::fetchMore(const QModelIndex& parent) {
  if (canFetchMore(parent)) source_->fetchMore(QModelIndex());
}

const model::Line* HistoryFilter::line(int row) const {
  if (row < 0 || static_cast<std::size_t>(row) >= rows_.size()) return nullptr;
  return source_->line(sourceRow(row));
}

std::size_t HistoryFilter::pendingAtEnd() const {
  std::size_t count = 0;
  for (auto at = rows_.rbegin(); at != rows_.rend() && !source_->isLogRow(*at); ++at) ++count;
  return count;
}

std::size_t HistoryFilter::positionOf(int sourceRow) const {
  // The first entry not below `sourceRow`, or the size when there is none: in {0, 2, 5}, 2 gives
  // 1, 3 gives 2 and 9 gives 3. A caller that needs an exact match must compare the entry found.
  return static_cast<std::size_t>(std::lower_bound(rows_.begin(), rows_.end(), sourceRow) - rows_.begin());
}

void HistoryFilter::inserted(int first, int last) {
  const int count = last - first + 1;
  const std::size_t at = positionOf(first);
  // The source already counts the new rows, so later entries are shifted before a signal lets a
  // view read through them: inserting 2 to 3 turns {0, 2, 5} into {0, 4, 7}, and accepting 3 then
  // gives {0, 3, 4, 7}.
  for (std::size_t entry = at; entry < rows_.size(); ++entry) rows_[entry] += count;
  std::vector<int> shown;
  bool rootArrived = false;
  for (int row = first; row <= last; ++row) {
    if (accepts_(*source_, row)) shown.push_back(row);
    if (rootsMatter_ && source_->isLogRow(row)) {
      const model::Line* line = source_->line(row);
      rootArrived = rootArrived || (line != nullptr && source_->replyCount(line->msgId) > 0);
    }
  }
  if (!shown.empty()) {
    beginInsertRows(QModelIndex(), static_cast<int>(at), static_cast<int>(at + shown.size()) - 1);
    rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(at), shown.begin(), shown.end());
    endInsertRows();
  }
  // Replies shown while their root was not loaded go to its thread.
  if (rootArrived) refilter();
}

void HistoryFilter::aboutToBeRemoved(int first, int last) {
  if (!rootsMatter_) return;
  for (int row = first; row <= last && !rootLeaving_; ++row) {
    const model::Line* line = source_->isLogRow(row) ? source_->line(row) : nullptr;
    // Remembered for removed(), where the line can no longer be asked for; its replies may then
    // pass topLevel()'s test again.
    rootLeaving_ = line != nullptr && source_->replyCount(line->msgId) > 0;
  }
}

void HistoryFilter::removed(int first, int last) {
  const int count = last - first + 1;
  // rows_ still has the numbers from before the removal: in {0, 3, 4, 7}, removing 3 to 4 erases
  // entries 1 and 2, and 7 then becomes 5.
  const std::size_t from = positionOf(first);
  const std::size_t to = positionOf(last + 1);
  if (to > from) {
    beginRemoveRows(QModelIndex(), static_cast<int>(from), static_cast<int>(to) - 1);
    rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(from), rows_.begin() + static_cast<std::ptrdiff_t>(to));
    endRemoveRows();
  }
  for (std::size_t entry = from; entry < rows_.size(); ++entry) rows_[entry] -= count;
  if (std::exchange(rootLeaving_, false)) refilter();
}

void HistoryFilter::moved(int start, int end, int destination) {
  // The source moves one row at a time (a pending row taking its sent line's place).
  const int count = end - start + 1;
  // `destination` is the row, numbered as before the move, that the moved one goes in front of.
  // Row 2 moved to 5 becomes 4, while 3 and 4 drop to 2 and 3; row 5 moved to 2 becomes 2, while
  // 2, 3 and 4 rise by one.
  const auto remap = [&](int row) {
    if (row >= start && row <= end) return destination > start ? destination - count + (row - start) : destination + (row - start);
    if (destination > end && row > end && row < destination) return row - count;
    if (destination < start && row >= destination && row < start) return row + count;
    return row;
  };
  const std::size_t oldAt = positionOf(start);
  const bool shown = oldAt < rows_.size() && rows_[oldAt] == start;
  std::vector<int> next;
  next.reserve(rows_.size());
  for (const int row : rows_) next.push_back(remap(row));
  const int movedTo = remap(start);
  std::sort(next.begin(), next.end());
  if (shown) {
    const std::size_t newAt =
        static_cast<std::size_t>(std::lower_bound(next.begin(), next.end(), movedTo) - next.begin());
    if (newAt != oldAt) {
      // Qt counts this target as before the move too, so going down needs one more: entry 1 ending
      // at 3 is moved in front of 4.
      const int before = static_cast<int>(newAt > oldAt ? newAt + 1 : newAt);
      beginMoveRows(QModelIndex(), static_cast<int>(oldAt), static_cast<int>(oldAt), QModelIndex(), before);
      rows_ = std::move(next);
      endMoveRows();
      return;
    }
  }
  // The moved row is not shown, or keeps its place among the shown ones: only source numbers
  // change, so the views are told nothing.
  rows_ = std::move(next);
}

void HistoryFilter::changed(int first, int last) {
  for (int row = first; row <= last; ++row) {
    const std::size_t at = positionOf(row);
    const bool shown = at < rows_.size() && rows_[at] == row;
    const bool shows = accepts_(*source_, row);
    if (shown && shows) {
      // Neighbours in a run of changes are said together.
      int runEnd = row;
      std::size_t runAt = at;
      // The run goes on only while the next entry is also the next source row and is still
      // accepted: rows 4 to 6, all shown, give one signal.
      while (runEnd < last && runAt + 1 < rows_.size() && rows_[runAt + 1] == runEnd + 1 &&
             accepts_(*source_, runEnd + 1)) {
        ++runEnd;
        ++runAt;
      }
      emit dataChanged(index(static_cast<int>(at)), index(static_cast<int>(runAt)));
      row = runEnd;
    } else if (shown) {
      beginRemoveRows(QModelIndex(), static_cast<int>(at), static_cast<int>(at));
      rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(at));
      endRemoveRows();
    } else if (shows) {
      beginInsertRows(QModelIndex(), static_cast<int>(at), static_cast<int>(at));
      rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(at), row);
      endInsertRows();
    }
  }
}

void HistoryFilter::reset() {
  beginResetModel();
  rows_.clear();
  for (int row = 0; row < source_->rowCount(); ++row) {
    if (accepts_(*source_, row)) rows_.push_back(row);
  }
  endResetModel();
}

void HistoryFilter::refilter() {
  std::size_t at = 0;
  for (int row = 0; row < source_->rowCount(); ++row) {
    // Walks the source and rows_ together; the entries before `at` are settled. With {0, 2, 3}
    // shown and {0, 1, 3} accepted, 1 is inserted, 2 removed and 3 kept, each step with its own
    // signal.
    const bool shows = accepts_(*source_, row);
    const bool shown = at < rows_.size() && rows_[at] == row;
    if (shown && !shows) {
      beginRemoveRows(QModelIndex(), static_cast<int>(at), static_cast<int>(at));
      rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(at));
      endRemoveRows();
    } else if (!shown && shows) {
      beginInsertRows(QModelIndex(), static_cast<int>(at), static_cast<int>(at));
      rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(at), row);
      endInsertRows();
      ++at;
    } else if (shown) {
      ++at;
    }
  }
}

}  // namespace corvane::app::desktop
