#pragma once
// A list row with a trailing "More" menu: the row's content, a spacer and a round "…" button that
// opens the row's menu items.
#include <functional>

#include <QAbstractButton>
#include <QMenu>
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

// The row: `content`, a spacer of at least 8 points, and the "More" button whose menu `items`
// fills. The row owns the content and the menu.
QWidget* moreMenuRow(QWidget* content, const std::function<void(QMenu&)>& items, QWidget* parent = nullptr);

}  // namespace corvane::app::look
