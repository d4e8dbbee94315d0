#pragma once
// Paints one support request of the requests page (HelpTicketItems), without a widget per row: a
// rounded box, lighter under the pointer or with the keyboard on it, holding the request's title
// (two lines at most) over its status line in the status colour. Rows are as tall as their title
// needs, with a gap below each. A title's width on one line is kept for the font it was measured in,
// so measuring its row again (at another width, or as the list lays out) shapes no text.
#include <functional>

#include <QFont>
#include <QHash>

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
  // How many lines the title takes at `width` in `font`: 1, or 2 (the most shown). `rows` is the
  // list's length, below which titles are not forgotten.
  int titleLineCount(const QString& title, const QFont& font, int width, int rows) const;

  std::function<look::Appearance()> appearance_;
  // Each title's width on one line in `measuredIn_`, and that font's line heights; forgotten when
  // the font changes or when they outnumber the titles shown many times over.
  mutable QHash<QString, qreal> titleWidths_;
  mutable QFont measuredIn_;
  mutable int titleLineSpacing_ = 0;
  mutable int captionHeight_ = 0;
};

}  // namespace corvane::app::desktop::help
