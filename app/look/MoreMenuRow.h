#pragma once
// A list row with a trailing "More" menu: the row's content, a spacer and a round "…" button that
// opens the row's menu items.
#include <functional>

#include <QAbstractButton>
#include <QMenu>
#include <QPainter>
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

// The row: `content`, a spacer of at least 8 points, and the "More" button whose menu `items`
// fills. The row owns the content and the menu.
QWidget* moreMenuRow(QWidget* content, const std::function<void(QMenu&)>& items, QWidget* parent = nullptr);

}  // namespace corvane::app::look
