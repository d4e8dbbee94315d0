#pragma once
// Paints one folder of the folders page (FolderItems), without a widget per row: the folder symbol
// in the accent colour, the name (cut short rather than wrapped), the count at the end and the More
// button after it; the row's background while it has the keyboard's focus. Colours are resolved as
// it paints.
#include "app/desktop/components/FormList.h"
#include "app/desktop/components/NotNull.h"
#include "app/look/CurrentAppearance.h"
#include "app/look/SymbolPixmaps.h"

namespace corvane::app::desktop {

class FolderRowDelegate final : public FormRowDelegate {
 public:
  explicit FolderRowDelegate(NotNull<const look::CurrentAppearance> appearance, QObject* parent = nullptr);

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  NotNull<const look::CurrentAppearance> appearance_;
  // Kept between paints (painting is const to Qt).
  mutable look::SymbolPixmaps symbols_;
};

}  // namespace corvane::app::desktop
