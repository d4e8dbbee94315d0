#pragma once
// Paints one member of a room's details (MemberItems), without a widget per row: the avatar with the
// presence dot, the name (" (you)" on the user's own row) over "AI assistant" or the presence, the
// role badge on its capsule, and the More button when the user may remove the member; the row's
// background while it has the keyboard's focus. Colours are resolved as it paints.
#include <functional>
#include <string>

#include "app/desktop/components/FormList.h"
#include "app/desktop/components/ListPersonAvatars.h"

namespace corvane::app::desktop {

class MemberRowDelegate final : public FormRowDelegate {
 public:
  // `photoArrived` is told whose photo came, to repaint their row.
  MemberRowDelegate(ComponentContext context, std::function<void(const std::string& user)> photoArrived,
                    QObject* parent = nullptr);

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  ComponentContext context_;
  // Kept between paints (painting is const to Qt).
  mutable ListPersonAvatars avatars_;
};

}  // namespace corvane::app::desktop
