#pragma once
// A list of rows inside a scrolling form (a sheet's or a settings page's section): a list view over
// a list model, painted by its delegate, that takes the height of all its rows so that the form
// scrolls it together with the sections around it, while only the rows on screen are painted. Its
// rows are of one height (the first row's) unless uniform item sizes are turned off, when each row
// is as tall as its delegate says at the list's width: each row's height is kept, worked out again for
// the rows that come or change, and for all of them when the width, the font or the style changes.
// Rows are measured and laid out at most kRowsPerTurn in one turn of the event loop: past that the
// rest are measured in the turns after, the list taking an estimate of their height meanwhile (the
// height they had, or that of the rows measured with them), so thousands of rows never hold the
// main thread.
// The row the keyboard moves to is kept in view of the form; Space and Return press it as a click
// does. Wheel events go to the form.
#include <vector>

#include <QBasicTimer>
#include <QListView>
#include <QStyledItemDelegate>

class QScrollArea;

namespace corvane::app::desktop {

class FormList : public QListView {
  Q_OBJECT

 public:
  explicit FormList(QWidget* parent = nullptr);

  void setModel(QAbstractItemModel* model) override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  // The height of one row; 0 without rows.
  int rowHeight() const;
  // True while rows of their own heights wait to be measured in a later turn.
  bool measuring() const { return staleCount_ > 0; }

  // The rows measured, and laid out, in one turn at most.
  static constexpr int kRowsPerTurn = 1000;

 signals:
  // A row was pressed: by the pointer at `at` (in the viewport), or by Space or Return on the
  // current row (`byKeyboard`, `at` its centre).
  void rowPressed(const QModelIndex& index, bool byKeyboard, const QPoint& at);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void timerEvent(QTimerEvent* event) override;
  void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                   const QList<int>& roles = QList<int>()) override;
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

 private:
  // The form's height follows the rows.
  void rowsCameOrWent();
  // The kept heights of rows of their own heights.
  void measureInserted(int first, int last);
  void measureRemoved(int first, int last);
  // False when a row's height changed, or the heights were not kept.
  bool measureChanged(int first, int last);
  // Every row measured again, its kept height the estimate until then; rows there were not
  // heights for take the estimate of the rows measured first.
  void measureAllAgain();
  // Marks [first, last] to be measured; measures now as many as one turn takes.
  void markStale(int first, int last);
  // Measures up to `budget` rows waiting from the first, then asks for a later turn while any wait.
  void measureStale(int budget);
  void measureRow(int row);
  void forgetHeights();
  // The rows' heights added up (measured all at once when they were not kept).
  qint64 ownHeights() const;
  void keepInView(const QModelIndex& index);
  // The scrolling form around the list; none when it stands alone.
  QScrollArea* enclosingForm() const;

  QPersistentModelIndex pressed_;
  // Each row's height while the rows are of their own heights, whether it is only an estimate, and
  // their sum (mutable: worked out on the first sizeHint when they were not kept).
  mutable std::vector<int> heights_;
  mutable std::vector<bool> stale_;
  mutable qint64 heightsSum_ = 0;
  mutable bool heightsKept_ = false;
  mutable int staleCount_ = 0;
  // No row waits before this one.
  mutable int firstStale_ = 0;
  QBasicTimer measureLater_;
};

// The base of the delegates that paint a FormList's rows: a row is pressed as a whole (rowPressed),
// so no check box or editor of the style's takes a click.
class FormRowDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  bool editorEvent(QEvent*, QAbstractItemModel*, const QStyleOptionViewItem&, const QModelIndex&) override {
    return false;
  }
};

}  // namespace corvane::app::desktop
