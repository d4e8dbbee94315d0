#pragma once
// A list model whose rows carry a key (a user, a device, a folder, a request): a new list replaces
// the rows shown by taking out the rows whose keys went, putting the kept ones in their new order,
// inserting the new ones and telling which kept rows show something else, never by a reset, so a
// view keeps its current row, its selection and its scroll through the change. The rows that keep
// their key stay the same rows for Qt's persistent indexes. Keys that repeat are matched in order:
// the first of the old rows with a key is the first of the new ones.
#include <concepts>
#include <cstddef>
#include <functional>
#include <iterator>
#include <type_traits>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <QAbstractListModel>

namespace corvane::app::desktop {

// A row's key: a view of a string the row holds (never a string made for the call, which would be
// gone before the key is used).
template <class KeyOf, class Row>
concept KeyOfRows = std::same_as<std::invoke_result_t<KeyOf&, const Row&>, std::string_view> ||
                    (std::is_lvalue_reference_v<std::invoke_result_t<KeyOf&, const Row&>> &&
                     std::convertible_to<std::invoke_result_t<KeyOf&, const Row&>, std::string_view>);

class KeyedListModel : public QAbstractListModel {
 public:
  using QAbstractListModel::QAbstractListModel;

 protected:
  // Makes `rows` (the rows this model shows) into `next`. `keyOf` gives a row's key; a kept row
  // whose value is not `same` as its new one is told as changed. Every kept row takes its new value
  // (a row that points into a list the caller replaces points into the new one afterwards).
  template <class Row, class KeyOf, class Same = std::equal_to<>>
    requires KeyOfRows<KeyOf, Row>
  void replaceRows(std::vector<Row>& rows, std::vector<Row> next, KeyOf keyOf, Same same = {});

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  // Calls `tell(start, end)` for each run [start, end) of places in [first, last) where `marked` holds.
  template <class Marked, class Tell>
  static void forEachRun(std::size_t first, std::size_t last, Marked marked, Tell tell);
};

template <class Marked, class Tell>
void KeyedListModel::forEachRun(std::size_t first, std::size_t last, Marked marked, Tell tell) {
  std::size_t at = first;
  while (at < last) {
    if (!marked(at)) {
      ++at;
      continue;
    }
    const std::size_t start = at;
    while (at < last && marked(at)) ++at;
    tell(start, at);
  }
}

template <class Row, class KeyOf, class Same>
  requires KeyOfRows<KeyOf, Row>
void KeyedListModel::replaceRows(std::vector<Row>& rows, std::vector<Row> next, KeyOf keyOf, Same same) {
  const std::size_t oldCount = rows.size();
  const std::size_t newCount = next.size();
  // Each old row's place in `next` and each new row's place in `rows`; kNone for none. Worked out
  // before anything moves: the keys are views into both lists.
  std::vector<std::size_t> newOf(oldCount, kNone);
  std::vector<std::size_t> oldOf(newCount, kNone);
  {
    // Key -> its first new place not matched yet; `later` chains the places of a repeated key.
    std::unordered_map<std::string_view, std::size_t> firstOf;
    firstOf.reserve(newCount);
    std::vector<std::size_t> later(newCount, kNone);
    for (std::size_t at = newCount; at-- > 0;) {
      const auto [found, added] = firstOf.try_emplace(std::string_view(keyOf(next[at])), at);
      if (!added) {
        later[at] = found->second;
        found->second = at;
      }
    }
    for (std::size_t at = 0; at < oldCount; ++at) {
      const auto found = firstOf.find(std::string_view(keyOf(rows[at])));
      if (found == firstOf.end() || found->second == kNone) continue;
      newOf[at] = found->second;
      oldOf[found->second] = at;
      found->second = later[found->second];
    }
  }

  // Removed: back to front, so the places of the runs still to come hold.
  std::vector<std::size_t> kept;
  kept.reserve(oldCount);
  for (std::size_t at = 0; at < oldCount; ++at) {
    if (newOf[at] != kNone) kept.push_back(newOf[at]);
  }
  for (std::size_t end = oldCount; end > 0;) {
    if (newOf[end - 1] != kNone) {
      --end;
      continue;
    }
    std::size_t start = end - 1;
    while (start > 0 && newOf[start - 1] == kNone) --start;
    beginRemoveRows({}, static_cast<int>(start), static_cast<int>(end) - 1);
    rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(start), rows.begin() + static_cast<std::ptrdiff_t>(end));
    endRemoveRows();
    end = start;
  }

  // Kept rows out of their new order: one layout change puts them in it, their persistent indexes
  // (the current row, the selection) going along.
  bool ordered = true;
  for (std::size_t at = 1; at < kept.size() && ordered; ++at) ordered = kept[at - 1] < kept[at];
  if (!ordered) {
    // The rank of each new place among the kept ones: a kept row's place once they are in order.
    std::vector<std::size_t> rankOf(newCount, kNone);
    std::size_t rank = 0;
    for (std::size_t at = 0; at < newCount; ++at) {
      if (oldOf[at] != kNone) rankOf[at] = rank++;
    }
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<std::size_t> fromRank(kept.size());
    for (std::size_t at = 0; at < kept.size(); ++at) fromRank[rankOf[kept[at]]] = at;
    std::vector<Row> reordered;
    reordered.reserve(kept.size());
    for (const std::size_t from : fromRank) reordered.push_back(std::move(rows[from]));
    rows = std::move(reordered);
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& was : before) {
      const auto row = static_cast<std::size_t>(was.row());
      after.push_back(row < kept.size() ? index(static_cast<int>(rankOf[kept[row]]), was.column()) : QModelIndex());
    }
    changePersistentIndexList(before, after);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
  }

  // Inserted: front to back, each run at its new place (the places before it are final).
  forEachRun(
      0, newCount, [&oldOf](std::size_t at) { return oldOf[at] == kNone; },
      [&](std::size_t start, std::size_t end) {
        beginInsertRows({}, static_cast<int>(start), static_cast<int>(end) - 1);
        rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(start),
                    std::make_move_iterator(next.begin() + static_cast<std::ptrdiff_t>(start)),
                    std::make_move_iterator(next.begin() + static_cast<std::ptrdiff_t>(end)));
        endInsertRows();
      });

  // Changed: each kept row takes its new value; the runs that show another are told.
  std::vector<bool> changed(newCount, false);
  for (std::size_t at = 0; at < newCount; ++at) {
    if (oldOf[at] == kNone) continue;
    changed[at] = !std::invoke(same, std::as_const(rows[at]), std::as_const(next[at]));
    rows[at] = std::move(next[at]);
  }
  forEachRun(
      0, newCount, [&changed](std::size_t at) { return changed[at]; },
      [this](std::size_t start, std::size_t end) {
        Q_EMIT dataChanged(index(static_cast<int>(start)), index(static_cast<int>(end) - 1));
      });
}

}  // namespace corvane::app::desktop
