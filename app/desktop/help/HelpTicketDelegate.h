#pragma once
// Paints one support request of the requests page (HelpTicketItems), without a widget per row: a
// rounded box, lighter under the pointer or with the keyboard on it, holding the request's title
// (two lines at most) over its status line in the status colour. Rows are as tall as their title
// needs, with a gap below each.
#include <functional>

#include "app/desktop/components/FormList.h"
#include "app/look/Color.h"

namespace corvane::app::desktop::help {

class HelpTicketDelegate final : public FormRowDelegate {
 public:
  // `appearance` answers the appearance to paint in, at each paint.
  explicit HelpTicketDelegate(std::function<look::Appearance()> appearance, QObject* parent = nullptr);

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  std::function<look::Appearance()> appearance_;
};

}  // namespace corvane::app::desktop::help
