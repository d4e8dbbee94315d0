/*
 * Provides the round menu button in two forms: a real widget placed at the end of a row, and a
 * painted one for rows that have no widgets. Both share one painting function, so they look alike.
 * The widget opens a menu it keeps, while a painted row gets a new menu at each opening.
 */
#include "app/look/MoreMenuRow.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include "app/look/Palette.h"
#include "app/look/SymbolImage.h"

namespace corvane::app::look {

namespace {

constexpr int kMoreRowMinimumSpacing = 8;
// The "ellipsis" glyph at the size of a 13-point bold label.
constexpr qreal kMoreSymbolSide = 17;

}  // namespace

MoreMenuButton::MoreMenuButton(QMenu* menu, QWidget* parent) : QAbstractButton(parent), menu_(menu) {
  setAccessibleName(QStringLiteral("More"));
  setToolTip(QStringLiteral("More"));
  setFixedSize(kMoreButtonSide, kMoreButtonSide);
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  // The button becomes the menu's owner. The flags are passed again because setParent without them
  // would clear the popup flag and embed the menu in the button.
  menu_->setParent(this, menu_->windowFlags());
  connect(this, &QAbstractButton::clicked, this,
          [this] { menu_->popup(mapToGlobal(QPoint(0, height()))); });
}

QSize MoreMenuButton::sizeHint() const { return {kMoreButtonSide, kMoreButtonSide}; }

void MoreMenuButton::setAppearance(Appearance appearance) {
  appearance_ = appearance;
  update();
}

void MoreMenuButton::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  paintMoreButton(painter, QRectF(rect()), appearance_, hasFocus());
}

void paintMoreButton(QPainter& painter, const QRectF& circle, Appearance appearance, bool focused) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Palette::fill.resolve(appearance));
  painter.drawEllipse(circle);
  if (focused) {
    painter.setPen(QPen(Palette::accent.resolve(appearance), 2));
    painter.setBrush(Qt::NoBrush);
    // Inset by 1, half the pen's width, so the ring's outer edge meets the circle's edge instead
    // of spilling over it.
    painter.drawEllipse(circle.adjusted(1, 1, -1, -1));
  }
  if (const auto symbol = SymbolImage::named("ellipsis")) {
    const QPointF centre = circle.center();
    const QRectF square(centre.x() - kMoreSymbolSide / 2, centre.y() - kMoreSymbolSide / 2, kMoreSymbolSide,
                        kMoreSymbolSide);
    symbol->paint(painter, square, Palette::secondaryText.resolve(appearance));
  }
  painter.restore();
}

// Clicks in the square's corners don't count: (1, 1) is about 18 from the centre at (14, 14),
// beyond the radius of 14.
bool MoreMenuButton::hitButton(const QPoint& position) const {
  QPainterPath circle;
  circle.addEllipse(QRectF(rect()));
  return circle.contains(position);
}

void popUpRowMenu(QAbstractItemView& list, const QModelIndex& index, bool byKeyboard, const QPoint& at,
                  QPointer<QMenu>& current, const std::function<void(QMenu&)>& fill) {
  const QRect button = moreButtonRect(list.visualRect(index));
  if (!byKeyboard && !button.contains(at)) return;
  // Closed before `current` is overwritten, while it can still be reached. The pointer turns null
  // once a closed menu has been deleted.
  if (current) current->close();
  auto* menu = new QMenu(&list);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  // Filled before it pops up, so that its size is known when it is placed.
  fill(*menu);
  current = menu;
  menu->popup(list.viewport()->mapToGlobal(button.bottomLeft()));
}

QWidget* moreMenuRow(QWidget* content, const std::function<void(QMenu&)>& items, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  if (content != nullptr) layout->addWidget(content);
  layout->addSpacerItem(new QSpacerItem(kMoreRowMinimumSpacing, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
  // Made without a parent; the button below takes it over.
  auto* menu = new QMenu;
  if (items) items(*menu);
  layout->addWidget(new MoreMenuButton(menu, row), 0, Qt::AlignVCenter);
  return row;
}

}  // namespace corvane::app::look
