#pragma once
// A list row with a trailing "More" menu: the row's content, a spacer and a round "…" button that
// opens the row's menu items.
#include <functional>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QWidget>

#include "app/look/Color.h"

namespace corvane::app::look {

// The round "More" button: 28 × 28, the "ellipsis" symbol in the muted text colour on the fill
// colour; a click pops its menu up below it.
class MoreMenuButton : public QAbstractButton {
  Q_OBJECT

 public:
  explicit MoreMenuButton(QMenu* menu, QWidget* parent = nullptr);

  QMenu* menu() const { return menu_; }
  QSize sizeHint() const override;
  // The appearance its colours are drawn in.
  void setAppearance(Appearance appearance);

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool hitButton(const QPoint& position) const override;

 private:
  QMenu* menu_;
  Appearance appearance_ = Appearance::light;
};

// The "More" button's side and its look drawn into `circle`: the "ellipsis" symbol in the muted text
// colour on the fill colour, ringed in the accent colour while `focused`. Lists painted by a
// delegate draw their rows' buttons with it.
inline constexpr int kMoreButtonSide = 28;
void paintMoreButton(QPainter& painter, const QRectF& circle, Appearance appearance, bool focused);
// Where a painted row's button lies: at the row's end, centred on it.
inline QRect moreButtonRect(const QRect& row) {
  return {row.right() + 1 - kMoreButtonSide, row.center().y() + 1 - kMoreButtonSide / 2, kMoreButtonSide,
          kMoreButtonSide};
}

// Opens the menu of a painted row of `list` below the row's button, closing the one `current` still
// shows: `fill` fills it, and it deletes itself when it closes. A press by the pointer outside the
// button opens nothing; one by the keyboard opens it wherever.
void popUpRowMenu(QAbstractItemView& list, const QModelIndex& index, bool byKeyboard, const QPoint& at,
                  QPointer<QMenu>& current, const std::function<void(QMenu&)>& fill);

// The row: `content`, a spacer of at least 8 points, and the "More" button whose menu `items`
// fills. The row owns the content and the menu.
QWidget* moreMenuRow(QWidget* content, const std::function<void(QMenu&)>& items, QWidget* parent = nullptr);

}  // namespace corvane::app::look
