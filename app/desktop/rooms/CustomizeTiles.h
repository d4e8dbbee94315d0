#pragma once
// The customise sheet's picture tiles (the initials, a room symbol or an emoji on a rounded square,
// outlined while selected) and colour swatches (a circle of the room colour over its label, ringed
// while selected). Both are checkable buttons: the checked state is the selection that
// accessibility reads.
#include <string>

#include <QAbstractButton>

#include "app/desktop/components/NotNull.h"
#include "app/desktop/rooms/CustomizeRules.h"
#include "app/look/CurrentAppearance.h"

namespace corvane::app::desktop {

class PictureTileButton final : public QAbstractButton {
  Q_OBJECT

 public:
  PictureTileButton(NotNull<const look::CurrentAppearance> appearance, PictureTile tile, QWidget* parent = nullptr);

  const PictureTile& tile() const { return tile_; }
  // The initials tile's letters; the symbol tiles' artwork style.
  void setInitials(const QString& initials);
  void setColorSymbols(bool colorSymbols);
  QSize sizeHint() const override { return {44, 44}; }
  QSize minimumSizeHint() const override { return {10, 44}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  NotNull<const look::CurrentAppearance> appearance_;
  PictureTile tile_;
  QString initials_;
  bool colorSymbols_ = false;
};

class ColorSwatchButton final : public QAbstractButton {
  Q_OBJECT

 public:
  ColorSwatchButton(NotNull<const look::CurrentAppearance> appearance, std::string id, QString label,
                    QWidget* parent = nullptr);

  const std::string& id() const { return id_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  NotNull<const look::CurrentAppearance> appearance_;
  std::string id_;
  QString label_;
};

}  // namespace corvane::app::desktop
