#pragma once
// Paints one person of a people sheet's list (PeoplePickerItems), without a widget per row: the
// avatar (with the presence dot where the look asks for it), the display name (with "AI assistant"
// under it, or "AI" beside it, for an assistant), and the selection mark at the end; the row's
// background while the pointer is over it or it has the keyboard's focus. Colours are resolved as
// it paints, from the current appearance.
#include <functional>
#include <string>

#include "app/desktop/components/FormList.h"
#include "app/desktop/components/ListPersonAvatars.h"
#include "app/look/SymbolPixmaps.h"

namespace corvane::app::desktop {

struct PersonRowLook {
  double avatarSize = 36;
  bool onlineDot = true;
  enum class AssistantTag { below, beside };
  AssistantTag assistantTag = AssistantTag::below;
  // The empty circle shows for an unchosen person; without it only a chosen one has a mark.
  bool emptyMark = true;
};

class PersonRowDelegate final : public FormRowDelegate {
 public:
  // `photoArrived` is told whose photo came, to repaint the rows that show them.
  PersonRowDelegate(ComponentContext context, PersonRowLook look,
                    std::function<void(const std::string& user)> photoArrived, QObject* parent = nullptr);

  const PersonRowLook& look() const { return look_; }
  void setEmptyMark(bool shown) { look_.emptyMark = shown; }
  const ListPersonAvatars& avatars() const { return avatars_; }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  ComponentContext context_;
  PersonRowLook look_;
  // Kept between paints (painting is const to Qt).
  mutable ListPersonAvatars avatars_;
  mutable look::SymbolPixmaps symbols_;
};

}  // namespace corvane::app::desktop
