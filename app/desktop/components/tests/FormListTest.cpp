// A list inside a scrolling form: its height follows its rows (of one height, or each of its own,
// measured only as they come or change and all again at another width), only the rows on screen are
// painted, a press by pointer or keyboard says which row, the keyboard's row is kept in view of the
// form, and the wheel scrolls the form.
#include <gtest/gtest.h>

#include <functional>
#include <tuple>
#include <utility>

#include <QAbstractListModel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStringListModel>
#include <QStyledItemDelegate>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "app/async/tests/TestSupport.h"
#include "app/desktop/components/FormList.h"

namespace corvane::app::desktop {
namespace {

constexpr int kRow = 30;

// Rows of one height, counting what it paints.
class CountingDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
    return {option.rect.width(), kRow};
  }
  void paint(QPainter*, const QStyleOptionViewItem&, const QModelIndex&) const override { ++painted; }
  mutable int painted = 0;
};

QStringList rows(int count) {
  QStringList texts;
  for (int at = 0; at < count; ++at) texts << QStringLiteral("row %1").arg(at);
  return texts;
}

// Rows of their own heights: 10 and one for each letter, 15 more while the list is narrower than
// 200; counting how often a row is measured.
class OwnHeightsDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    ++measured;
    return {option.rect.width(), ownHeight(index.data().toString(), static_cast<const QWidget*>(parent())->width())};
  }
  void paint(QPainter*, const QStyleOptionViewItem&, const QModelIndex&) const override {}
  static int ownHeight(const QString& text, int width) {
    return 10 + static_cast<int>(text.size()) + (width < 200 ? 15 : 0);
  }
  mutable int measured = 0;
};

// Shows `list` in a 300 × 200 form, `heading` pixels below its top.
void showInForm(QScrollArea& form, FormList* list, int heading) {
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->addSpacing(heading);
  column->addWidget(list);
  column->addStretch(1);
  form.setWidget(content);
  form.setWidgetResizable(true);
  form.resize(300, 200);
  form.show();
  QApplication::processEvents();
}

// The list under a heading in a 300 × 200 form; rows of their own heights with `ownHeights`.
struct FormWithList {
  explicit FormWithList(bool ownHeights = false) {
    list = new FormList;
    if (ownHeights) {
      list->setUniformItemSizes(false);
      list->setItemDelegate(measuring = new OwnHeightsDelegate(list));
    } else {
      list->setItemDelegate(delegate = new CountingDelegate(list));
    }
    list->setModel(&model);
    showInForm(form, list, 50);
  }
  QScrollArea form;
  QStringListModel model{rows(40)};
  FormList* list = nullptr;
  CountingDelegate* delegate = nullptr;
  OwnHeightsDelegate* measuring = nullptr;

  // The rows' heights added up at the list's width now.
  int ownHeights() const {
    int sum = 0;
    for (const QString& text : model.stringList()) sum += OwnHeightsDelegate::ownHeight(text, list->width());
    return sum;
  }
};

TEST(FormList, TakesTheHeightOfItsRowsAsTheyComeAndGo) {
  FormWithList shown;
  EXPECT_EQ(shown.list->height(), 40 * kRow);
  shown.model.insertRows(0, 10);
  EXPECT_EQ(shown.list->height(), 50 * kRow);
  shown.model.removeRows(0, 45);
  EXPECT_EQ(shown.list->height(), 5 * kRow);
  shown.model.setStringList({});
  EXPECT_EQ(shown.list->height(), 0);
  EXPECT_TRUE(async::testing::pumpUntil([&] { return shown.form.verticalScrollBar()->maximum() == 0; }));
}

// Each row is measured when it comes or changes, not every row at each change; another width
// measures them all again.
TEST(FormList, RowsOfTheirOwnHeightsAreMeasuredOnlyAsTheyComeOrChange) {
  FormWithList shown(true);
  shown.model.setStringList(rows(500));
  EXPECT_EQ(shown.list->height(), shown.ownHeights());
  shown.measuring->measured = 0;
  shown.model.insertRows(10, 2);
  shown.model.setData(shown.model.index(10), QStringLiteral("a much longer row than the others"));
  shown.model.removeRows(400, 3);
  EXPECT_EQ(shown.list->height(), shown.ownHeights());
  EXPECT_LE(shown.measuring->measured, 6) << "only the rows that came or changed";
  EXPECT_EQ(shown.list->sizeHint().height(), shown.ownHeights());
  EXPECT_EQ(shown.list->minimumSizeHint().height(), shown.ownHeights());
  EXPECT_LE(shown.measuring->measured, 6) << "the kept heights answer";

  const int wide = shown.list->height();
  shown.form.resize(150, 200);
  ASSERT_TRUE(async::testing::pumpUntil([&] { return shown.list->width() < 200; }));
  EXPECT_EQ(shown.list->height(), wide + 15 * shown.model.rowCount());
  EXPECT_EQ(shown.list->height(), shown.ownHeights());
  shown.model.setStringList({QStringLiteral("one")});
  EXPECT_EQ(shown.list->height(), 10 + 3 + 15);
}

// A change of a row that keeps its height paints it again without laying out every row; one that
// changes its height lays them out.
TEST(FormList, AChangeThatKeepsItsRowsHeightMeasuresNoOtherRow) {
  FormWithList shown(true);
  shown.model.setStringList(rows(500));
  QApplication::processEvents();
  shown.measuring->measured = 0;
  shown.model.setData(shown.model.index(1), QStringLiteral("ROW 1"));
  QApplication::processEvents();
  EXPECT_LT(shown.measuring->measured, 50) << "the rows on screen at most, not every row";
  shown.model.setData(shown.model.index(1), QStringLiteral("a longer row 1"));
  QApplication::processEvents();
  EXPECT_GE(shown.measuring->measured, 500) << "the rows below moved";
  EXPECT_EQ(shown.list->height(), shown.ownHeights());
  EXPECT_EQ(shown.list->visualRect(shown.model.index(2)).top(),
            OwnHeightsDelegate::ownHeight(QStringLiteral("row 0"), shown.list->width()) +
                OwnHeightsDelegate::ownHeight(QStringLiteral("a longer row 1"), shown.list->width()));
}

// Rows given texts a run at a time, as a model that keeps its rows through a change does.
class TextRows final : public QAbstractListModel {
 public:
  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(texts_.size()); }
  QVariant data(const QModelIndex& index, int role) const override {
    return role == Qt::DisplayRole && index.row() < texts_.size() ? QVariant(texts_[index.row()]) : QVariant();
  }
  void append(const QStringList& more) {
    beginInsertRows({}, int(texts_.size()), int(texts_.size() + more.size()) - 1);
    texts_ += more;
    endInsertRows();
  }
  void replace(const QStringList& texts) {
    beginResetModel();
    texts_ = texts;
    endResetModel();
  }
  void remove(int first, int count) {
    beginRemoveRows({}, first, first + count - 1);
    texts_.remove(first, count);
    endRemoveRows();
  }
  const QStringList& texts() const { return texts_; }

 private:
  QStringList texts_;
};

// Counts, at each event the application delivers, the rows measured since the one before: what
// one turn of the event loop measured.
class TurnCounter final : public QObject {
 public:
  explicit TurnCounter(const int& measured) : measured_(measured), mark_(measured) {
    QApplication::instance()->installEventFilter(this);
  }
  bool eventFilter(QObject*, QEvent*) override {
    most = std::max(most, measured_ - mark_);
    mark_ = measured_;
    return false;
  }
  int most = 0;

 private:
  const int& measured_;
  int mark_;
};

// Thousands of rows of their own heights, whether they come in one run or as a new list, are
// measured a turn's worth at a time: the list takes an estimate of the rest at once and their exact
// heights once each has had its turn, at another width too, and rows that go meanwhile take their
// heights with them.
TEST(FormList, ThousandsOfRowsAreMeasuredOverSeveralTurns) {
  constexpr int kRows = 5 * FormList::kRowsPerTurn;
  const std::pair<const char*, std::function<void(TextRows&)>> cases[] = {
      {"in one run", [](TextRows& model) { model.append(rows(kRows)); }},
      {"as a new list", [](TextRows& model) { model.replace(rows(kRows)); }},
  };
  for (const auto& [name, fill] : cases) {
    SCOPED_TRACE(name);
    QScrollArea form;
    TextRows model;
    model.append(rows(3));
    auto* list = new FormList;
    list->setUniformItemSizes(false);
    auto* measuring = new OwnHeightsDelegate(list);
    list->setItemDelegate(measuring);
    list->setModel(&model);
    showInForm(form, list, 0);
    const auto exact = [&] {
      int sum = 0;
      for (const QString& text : model.texts()) sum += OwnHeightsDelegate::ownHeight(text, list->width());
      return sum;
    };
    // Until the rows are measured and laid out (no row measured across two turns), the most rows
    // any one event delivered measured.
    const auto mostInATurnUntilMeasured = [&] {
      TurnCounter turns(measuring->measured);
      int seen = measuring->measured;
      const bool done = async::testing::pumpUntil(async::testing::twiceInARow([&] {
        const bool quiet = !list->measuring() && measuring->measured == seen;
        seen = measuring->measured;
        return quiet;
      }));
      return std::pair{done, turns.most};
    };
    // A turn's worth, and the rows on screen.
    constexpr int kMostInATurn = FormList::kRowsPerTurn + 50;

    measuring->measured = 0;
    fill(model);
    EXPECT_LE(measuring->measured, kMostInATurn);
    EXPECT_TRUE(list->measuring());
    EXPECT_GT(list->height(), kRows * 10) << "an estimate meanwhile";
    auto [done, mostInATurn] = mostInATurnUntilMeasured();
    ASSERT_TRUE(done);
    EXPECT_LE(mostInATurn, kMostInATurn);
    EXPECT_EQ(list->height(), exact());

    form.resize(150, 200);
    ASSERT_TRUE(async::testing::pumpUntil([&] { return list->width() < 200; }));
    EXPECT_TRUE(list->measuring());
    model.remove(10, 2 * FormList::kRowsPerTurn);
    std::tie(done, mostInATurn) = mostInATurnUntilMeasured();
    ASSERT_TRUE(done);
    EXPECT_LE(mostInATurn, kMostInATurn);
    EXPECT_EQ(list->height(), exact());
    EXPECT_EQ(list->visualRect(model.index(model.rowCount() - 1)).bottom() + 1, exact());
  }
}

TEST(FormList, PaintsOnlyTheRowsOnScreen) {
  FormWithList shown;
  shown.model.setStringList(rows(2000));
  QApplication::processEvents();
  shown.delegate->painted = 0;
  shown.list->viewport()->repaint();
  EXPECT_GT(shown.delegate->painted, 0);
  EXPECT_LE(shown.delegate->painted, 200 / kRow + 2);
}

TEST(FormList, APressSaysItsRowByPointerOrKeyboard) {
  FormWithList shown;
  QSignalSpy pressed(shown.list, &FormList::rowPressed);
  const QRect third = shown.list->visualRect(shown.model.index(2));
  QTest::mouseClick(shown.list->viewport(), Qt::LeftButton, {}, third.center());
  ASSERT_EQ(pressed.size(), 1);
  EXPECT_EQ(pressed[0][0].value<QModelIndex>().row(), 2);
  EXPECT_FALSE(pressed[0][1].toBool());
  EXPECT_EQ(pressed[0][2].toPoint(), third.center());
  // Another button, or a release over another row, presses nothing.
  QTest::mouseClick(shown.list->viewport(), Qt::RightButton, {}, third.center());
  QTest::mousePress(shown.list->viewport(), Qt::LeftButton, {}, third.center());
  QTest::mouseRelease(shown.list->viewport(), Qt::LeftButton, {}, third.center() + QPoint(0, kRow));
  EXPECT_EQ(pressed.size(), 1);

  shown.list->setFocus();
  shown.list->setCurrentIndex(shown.model.index(4));
  for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return}) QTest::keyClick(shown.list, key);
  ASSERT_EQ(pressed.size(), 3);
  EXPECT_EQ(pressed[2][0].value<QModelIndex>().row(), 4);
  EXPECT_TRUE(pressed[2][1].toBool());
}

TEST(FormList, TheKeyboardsRowStaysInViewOfTheForm) {
  FormWithList shown;
  shown.list->setFocus();
  shown.list->setCurrentIndex(shown.model.index(0));
  for (int step = 0; step < 20; ++step) QTest::keyClick(shown.list, Qt::Key_Down);
  ASSERT_EQ(shown.list->currentIndex().row(), 20);
  const QRect row = shown.list->visualRect(shown.list->currentIndex());
  const QPoint top = shown.list->viewport()->mapTo(shown.form.viewport(), row.topLeft());
  EXPECT_GE(top.y(), 0);
  EXPECT_LE(top.y() + kRow, shown.form.viewport()->height());
}

TEST(FormList, TheWheelScrollsTheForm) {
  FormWithList shown;
  ASSERT_EQ(shown.form.verticalScrollBar()->value(), 0);
  const QPoint at = shown.list->visualRect(shown.model.index(1)).center();
  QWheelEvent wheel(QPointF(at), QPointF(shown.list->viewport()->mapToGlobal(at)), QPoint(), QPoint(0, -120),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(shown.list->viewport(), &wheel);
  EXPECT_GT(shown.form.verticalScrollBar()->value(), 0);
}

}  // namespace
}  // namespace corvane::app::desktop
