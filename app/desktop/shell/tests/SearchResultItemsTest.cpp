// The search hits' list model: new rows are taken by key (removed, inserted, changed in place, a
// reset only when kept hits change order), under QAbstractItemModelTester; each hit's time is
// worked out once through the kept date formats.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/desktop/shell/SearchResultItems.h"
#include "app/desktop/testing/CheckedItemModel.h"

namespace corvane::app::desktop {
namespace {

// A hit of room "r" keyed by `key`, its message "<key>" unless given.
SearchRow hitRow(const std::string& key, const std::string& message = {}) {
  // Sender, room name and time are fixed, so two rows with the same key and message are equal and
  // count as unchanged. Key "a" alone gives the message "Bo: a".
  return SearchRow{"r", key, "bo", "Room", model::Instant{} + std::chrono::hours(1),
                   message.empty() ? "Bo: " + key : message};
}

// Keeps the order and any repeated key, as the cases for reordering and for a key given twice need
// both.
std::vector<SearchRow> hitRows(const std::vector<std::string>& keys) {
  std::vector<SearchRow> rows;
  for (const std::string& key : keys) rows.push_back(hitRow(key));
  return rows;
}

// The model's change signals as text: "insert 0-2", "remove 1-1", "change 3-3", "reset".
void recordChanges(SearchResultItems& items, std::vector<std::string>& log) {
  // Makes a slot for one kind of signal. The log is held by reference, so it has to stay alive as
  // long as the model can still change.
  const auto range = [&log](const char* what) {
    return [&log, what](const QModelIndex&, int first, int last) {
      log.push_back(std::string(what) + " " + std::to_string(first) + "-" + std::to_string(last));
    };
  };
  QObject::connect(&items, &QAbstractItemModel::rowsInserted, &items, range("insert"));
  QObject::connect(&items, &QAbstractItemModel::rowsRemoved, &items, range("remove"));
  // dataChanged passes two indexes and not two row numbers, so it needs a slot of its own; the
  // columns are left out of the text.
  QObject::connect(&items, &QAbstractItemModel::dataChanged, &items,
                   [&log](const QModelIndex& from, const QModelIndex& to) {
                     log.push_back("change " + std::to_string(from.row()) + "-" + std::to_string(to.row()));
                   });
  QObject::connect(&items, &QAbstractItemModel::modelReset, &items, [&log] { log.push_back("reset"); });
}

TEST(SearchResultItemsTest, NewRowsAreTakenByKey) {
  struct Case {
    const char* name;
    std::vector<SearchRow> before;
    std::vector<SearchRow> after;
    // In the order the signals come, each with the row numbers valid at that moment.
    std::vector<std::string> changes;
    std::size_t workedOut;  // hits worked out for `after`
  };
  // Removals run from the bottom up: from a, b, c, d to a, c row 3 goes first, so that row 1 still
  // means b. Insertions run downwards: b at 1 moves c to 2, and d and e follow at 3-4. Kept hits
  // that change places, or a key given twice, end in a reset, which works out every hit again, the
  // kept ones too: 2 and 3 here.
  const std::vector<Case> cases{
      {"the first hits", {}, hitRows({"a", "b", "c"}), {"insert 0-2"}, 3},
      {"typing on narrows", hitRows({"a", "b", "c", "d"}), hitRows({"a", "c"}), {"remove 3-3", "remove 1-1"}, 0},
      {"a run goes at once", hitRows({"a", "b", "c", "d"}), hitRows({"a", "d"}), {"remove 1-2"}, 0},
      {"a new message on top", hitRows({"a", "b"}), hitRows({"n", "a", "b"}), {"insert 0-0"}, 1},
      {"hits between and after", hitRows({"a", "c"}), hitRows({"a", "b", "c", "d", "e"}), {"insert 1-1", "insert 3-4"}, 3},
      {"one gone, one new in its place", hitRows({"a", "b", "c"}), hitRows({"a", "x", "c"}),
       {"remove 1-1", "insert 1-1"}, 1},
      {"a hit's text changed", hitRows({"a", "b"}), {hitRow("a"), hitRow("b", "Bo B.: b")}, {"change 1-1"}, 1},
      {"the same hits", hitRows({"a", "b"}), hitRows({"a", "b"}), {}, 0},
      {"cleared", hitRows({"a", "b"}), {}, {"remove 0-1"}, 0},
      {"kept hits in another order", hitRows({"a", "b", "c"}), hitRows({"c", "a"}), {"remove 1-1", "reset"}, 2},
      {"a key twice", hitRows({"a"}), hitRows({"a", "b", "b"}), {"reset"}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SearchResultItems items(QFont{});
    // Attached before the first rows, so the model is checked while it fills as well.
    testing::CheckedItemModel checked(&items);
    items.setRows(c.before);
    // The counter runs over the model's whole life; the difference taken below leaves only the
    // work done for the second set.
    const std::size_t workedBefore = items.hitsWorkedOut();
    std::vector<std::string> changes;
    // Connected only after the first set of rows, so its insertions do not appear in the list.
    recordChanges(items, changes);
    items.setRows(c.after);
    EXPECT_EQ(changes, c.changes);
    EXPECT_EQ(items.rows(), c.after);
    EXPECT_EQ(items.hitsWorkedOut() - workedBefore, c.workedOut);
    // Each hit shows its own texts, the changed one its new message.
    for (int row = 0; row < items.rowCount(); ++row) {
      // Read through the model again, since rows() could be right while a kept hit still shows its
      // old text.
      EXPECT_EQ(items.hit(row).message->text().toStdString(), c.after[static_cast<std::size_t>(row)].message);
      EXPECT_EQ(items.data(items.index(row), Qt::AccessibleTextRole).toString().toStdString(),
                "Room: " + c.after[static_cast<std::size_t>(row)].message);
    }
    EXPECT_EQ(checked.complaints(), std::vector<std::string>{});
  }
}

// Times from a minute to a year back, in two locales: each is the short time the rows show, from
// one pattern generator per locale however many hits there are.
TEST(SearchResultItemsTest, HitTimesComeFromTheKeptDateFormats) {
  const QTimeZone zone("Europe/Berlin");
  // A fixed moment and zone, so the result does not depend on when or where the test runs.
  const QDateTime now(QDate(2024, 6, 14), QTime(15, 30), zone);
  // Subtracts from the absolute time, so an age is a true number of seconds whatever the zone
  // does.
  const auto at = [&now](std::chrono::seconds back) {
    return model::Instant{} + std::chrono::milliseconds(now.toMSecsSinceEpoch()) - back;
  };
  // One age for each scale: seconds, minutes, hours, days, another month and another year. From 14
  // June 2024, 300 days back is 19 August 2023.
  const std::vector<std::chrono::seconds> ago{std::chrono::seconds(20), std::chrono::minutes(7), std::chrono::hours(3),
                                              std::chrono::hours(24 * 3), std::chrono::hours(24 * 40),
                                              std::chrono::hours(24 * 300)};
  for (const QLocale& locale : {QLocale(QLocale::English, QLocale::UnitedStates), QLocale(QLocale::German, QLocale::Germany)}) {
    SCOPED_TRACE(locale.name().toStdString());
    const look::DateContext context{now, zone, locale};
    SearchResultItems items(QFont{});
    std::vector<SearchRow> rows;
    // Twenty rounds of six ages make 120 hits, enough for a generator made per hit to show in the
    // count. The round is part of the key, as in "3-5", so no key repeats.
    for (int round = 0; round < 20; ++round) {
      for (std::size_t index = 0; index < ago.size(); ++index) {
        rows.push_back(SearchRow{"r", std::to_string(round) + "-" + std::to_string(index), "bo", "Room", at(ago[index]),
                                 "Bo: hi"});
      }
    }
    items.setRows(rows, context);
    for (int row = 0; row < items.rowCount(); ++row) {
      const model::Instant when = rows[static_cast<std::size_t>(row)].at;
      const QDateTime date = QDateTime::fromMSecsSinceEpoch(
          std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count(), QTimeZone::utc());
      // The expected text comes from the plain function without the kept formats, so keeping them
      // must not change a single time.
      EXPECT_EQ(items.hit(row).time, look::shortTime(date, context)) << row;
      // The role has to give the same text that was worked out for the hit.
      EXPECT_EQ(items.data(items.index(row), SearchResultItems::TimeRole).toString(), items.hit(row).time);
    }
    // Rows 0 and 1 are the ages of 20 seconds and 7 minutes; both texts are the same in the two
    // locales.
    EXPECT_EQ(items.hit(0).time, QStringLiteral("now"));
    EXPECT_EQ(items.hit(1).time, QStringLiteral("7m"));
    // The model is new for each locale, so this count covers one locale and all of its 120 hits.
    EXPECT_LE(items.dateFormats().generatorsMade(), 1u);
  }
}

}  // namespace
}  // namespace corvane::app::desktop
