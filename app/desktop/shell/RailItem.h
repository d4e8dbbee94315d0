#pragma once
// One button of the rail: a symbol with an optional caption, an on look and a hover look, and a
// count badge at its top-trailing corner. Drawn at 0.4 while disabled.
#include <QAbstractButton>

#include "app/desktop/shell/RailItems.h"
#include "app/look/CurrentAppearance.h"
#include "app/look/SymbolPixmaps.h"

namespace corvane::app::desktop {

class RailItem : public QAbstractButton {
  Q_OBJECT

 public:
  RailItem(const RailItemDisplay& display, const look::CurrentAppearance& appearance, QWidget* parent = nullptr);

  void setDisplay(const RailItemDisplay& display);
  const RailItemDisplay& display() const { return display_; }
  bool hovered() const { return hover_; }
  RailItemLook look() const { return railItemLook(display_.on, hover_, isEnabled()); }
  // The opacity the whole item is drawn at.
  qreal drawnOpacity() const { return look().opacity; }
  // The badge's text; empty without a badge.
  QString badgeText() const;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  RailItemDisplay display_;
  const look::CurrentAppearance& appearance_;
  look::SymbolPixmaps symbols_{4};  // the icon in its few states
  bool hover_ = false;
};

}  // namespace corvane::app::desktop
