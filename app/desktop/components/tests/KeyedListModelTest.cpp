// A keyed list model replacing its rows: the signals a view gets for rows that come, go, move and
// change, checked by QAbstractItemModelTester; the current row and the selection staying on their
// items; repeated keys matched in order; never a reset.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QStringList>

#include "app/desktop/components/KeyedListModel.h"
#include "app/desktop/testing/CheckedItemModel.h"
#include "app/desktop/testing/KeptSelection.h"

namespace corvane::app::desktop {
namespace {

// Rows are the same item when their keys match; a different value under the same key makes it a
// changed item, not a new one.
struct KeyedRow {
  std::string key;
  std::string value;
  bool operator==(const KeyedRow&) const = default;
};

// Rows of keys with a value each, written "a b=2 c": a key, with "=value" when it has one.
class KeyedItems final : public KeyedListModel {
 public:
  // Lets the selection helper identify rows by key, which stays put when row numbers shift.
  static constexpr int kKeyRole = Qt::UserRole + 1;

  // Fills the list through the same replacement as later updates, before any listener can be
  // connected.
  explicit KeyedItems(const QString& rows) { set(rows); }
  void set(const QString& rows) {
    std::vector<KeyedRow> items;
    // Skipping empty parts makes "" mean no rows; a plain split would give one row with an empty
    // key.
    for (const QString& row : rows.split(u' ', Qt::SkipEmptyParts)) {
      const QStringList parts = row.split(u'=');
      items.push_back({parts.front().toStdString(), parts.size() > 1 ? parts.back().toStdString() : std::string()});
    }
    // The old rows are handed over together with the new ones, so the replacement can compare them
    // by key. The explicit return type keeps the lambda from copying each key.
    replaceRows(items_, std::move(items), [](const KeyedRow& item) -> const std::string& { return item.key; });
  }
  // The reverse of set(), so a test can compare the result with the text it asked for. A row with
  // an empty value is written as its key alone.
  QString written() const {
    QStringList rows;
    for (const KeyedRow& item : items_) {
      rows << QString::fromStdString(item.key + (item.value.empty() ? std::string() : "=" + item.value));
    }
    return rows.join(u' ');
  }

  int rowCount(const QModelIndex& parent = {}) const override {
    // A flat list: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : static_cast<int>(items_.size());
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const KeyedRow& item = items_[static_cast<std::size_t>(index.row())];
    if (role == kKeyRole) return QString::fromStdString(item.key);
    if (role == Qt::DisplayRole) return QString::fromStdString(item.value);
    return {};
  }

 private:
  std::vector<KeyedRow> items_;
};

// What a view is told, in order, kept in `told`.
void recordTold(KeyedItems& items, std::vector<std::string>& told) {
  const auto range = [&told](const char* what) {
    return [&told, what](const QModelIndex&, int first, int last) {
      told.push_back(std::string(what) + " " + std::to_string(first) + "-" + std::to_string(last));
    };
  };
  QObject::connect(&items, &QAbstractItemModel::rowsInserted, &items, range("insert"));
  QObject::connect(&items, &QAbstractItemModel::rowsRemoved, &items, range("remove"));
  QObject::connect(&items, &QAbstractItemModel::rowsMoved, &items, [&told] { told.push_back("move"); });
  QObject::connect(&items, &QAbstractItemModel::layoutChanged, &items, [&told] { told.push_back("layout"); });
  // Listened for although no case expects it: a reset would add an entry and break the exact
  // comparison.
  QObject::connect(&items, &QAbstractItemModel::modelReset, &items, [&told] { told.push_back("reset"); });
  QObject::connect(&items, &QAbstractItemModel::dataChanged, &items,
                   [&told](const QModelIndex& first, const QModelIndex& last) {
                     told.push_back("changed " + std::to_string(first.row()) + "-" + std::to_string(last.row()));
                   });
}

TEST(KeyedListModel, TellsOnlyWhatCameWentMovedOrChangedAndKeepsTheSelectionOnItsItems) {
  struct Case {
    const char* before;
    const char* after;
    std::vector<std::string> told;
    // An empty string means nothing is chosen; the selection must then still be empty afterwards.
    const char* current;   // a key kept, or none
    QStringList selected;  // keys kept
  };
  // Row numbers are those at the moment of each signal. Removals come first, from the back, then
  // one layout change, then insertions from the front, then changes, with neighbouring ones
  // joined. For "a b c d e" to "e=1 x c a": d leaves row 3 and b row 1, "a c e" is reordered to "e
  // c a", x enters at row 1, and row 0 changes its value.
  const Case cases[] = {
      {"a b c", "x a y b c z", {"insert 0-0", "insert 2-2", "insert 5-5"}, "b", {"a", "c"}},
      {"a b c d e f", "b e", {"remove 5-5", "remove 2-3", "remove 0-0"}, "e", {"b"}},
      {"a b c", "a=1 b c=2", {"changed 0-0", "changed 2-2"}, "c", {"a", "b"}},
      {"a b c d", "a=1 b=1 c d", {"changed 0-1"}, "a", {}},
      {"a b c d", "d c b a", {"layout"}, "b", {"a", "d"}},
      {"a b c d e", "e=1 x c a", {"remove 3-3", "remove 1-1", "layout", "insert 1-1", "changed 0-0"}, "c", {"a", "e"}},
      {"a b c", "a b c", {}, "b", {"a"}},
      {"", "a b", {"insert 0-1"}, "", {}},
      {"a b", "", {"remove 0-1"}, "", {}},
  };
  for (const Case& each : cases) {
    KeyedItems items(QString::fromUtf8(each.before));
    // Made before the replacement, so the tester watches each signal as it is sent.
    const testing::CheckedItemModel checked(&items);
    testing::KeptSelection selection(&items, KeyedItems::kKeyRole);
    const QString current = QString::fromUtf8(each.current);
    if (!current.isEmpty()) {
      ASSERT_TRUE(selection.choose(current, each.selected)) << each.before;
    }
    std::vector<std::string> told;
    recordTold(items, told);
    items.set(QString::fromUtf8(each.after));
    EXPECT_EQ(items.written(), QString::fromUtf8(each.after)) << each.before << " -> " << each.after;
    // Compares the whole list in order, so an extra or needless signal fails as surely as a
    // lacking one; the unchanged case must tell nothing at all.
    EXPECT_EQ(told, each.told) << each.before << " -> " << each.after;
    EXPECT_EQ(selection.current(), current) << each.before << " -> " << each.after;
    EXPECT_EQ(selection.selected(), each.selected) << each.before << " -> " << each.after;
    EXPECT_TRUE(checked.complaints().empty()) << each.before << " -> " << each.after;
  }
}

// A key that repeats is matched in order: the first old row with it becomes the first new one.
TEST(KeyedListModel, RepeatedKeysAreMatchedInOrder) {
  KeyedItems items(QStringLiteral("a a=1 b"));
  const testing::CheckedItemModel checked(&items);
  // Holds on to the item at row 1, "a=1", and is moved along by the model when rows change places.
  QPersistentModelIndex second(items.index(1));
  std::vector<std::string> told;
  recordTold(items, told);
  items.set(QStringLiteral("b a=2 a=1 a=3"));
  EXPECT_EQ(items.written(), "b a=2 a=1 a=3");
  // The first "a" pairs with "a=2" and the second with "a=1", while "a=3" has no partner left. So
  // the old rows are reordered to "b a a=1", a row is inserted at 3, and only row 1 has a new
  // value.
  EXPECT_EQ(told, (std::vector<std::string>{"layout", "insert 3-3", "changed 1-1"}));
  EXPECT_EQ(second.row(), 2) << "the second \"a\" stays the second";
  EXPECT_TRUE(checked.complaints().empty());
}

}  // namespace
}  // namespace corvane::app::desktop
