#pragma once
// A list of rows inside a scrolling form (a sheet's or a settings page's section): a list view over
// a list model, painted by its delegate, that takes the height of all its rows so that the form
// scrolls it together with the sections around it, while only the rows on screen are painted. Its
// rows are of one height (the first row's) unless uniform item sizes are turned off, when each row
// is as tall as its delegate says at the list's width. The row the keyboard moves to is kept in view of the
// form; Space and Return press it as a click does. Wheel events go to the form.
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
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

 private:
  // The form's height follows the rows.
  void rowsCameOrWent();
  void keepInView(const QModelIndex& index);
  // The scrolling form around the list; none when it stands alone.
  QScrollArea* enclosingForm() const;

  QPersistentModelIndex pressed_;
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
