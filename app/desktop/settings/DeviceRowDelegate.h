#pragma once
// Paints one device of the devices page (DeviceItems), without a widget per row: the device's
// symbol, its title over the "Added …" line (one line each, cut short rather than wrapped), and the
// More button on every row but this device's. Colours are resolved as it paints.
#include "app/desktop/components/FormList.h"
#include "app/desktop/components/NotNull.h"
#include "app/look/CurrentAppearance.h"
#include "app/look/SymbolPixmaps.h"

namespace corvane::app::desktop {

class DeviceRowDelegate final : public FormRowDelegate {
 public:
  explicit DeviceRowDelegate(NotNull<const look::CurrentAppearance> appearance, QObject* parent = nullptr);

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  NotNull<const look::CurrentAppearance> appearance_;
  // Kept between paints (painting is const to Qt).
  mutable look::SymbolPixmaps symbols_;
};

}  // namespace corvane::app::desktop
