#pragma once
// A sheet's pages with Back: a root page, and pages pushed over it one at a time. Back takes the
// top page away and shows the one below; the page taken away is retired (hidden, nameless, deleted
// when the event loop comes round), as whatever is being handled may be inside it. Each sheet puts
// its own bar (Back, the page's title, its tools) over the stack and follows `topChanged`, and binds
// its own Back keys. A page change may slide the page that enters in from the side it comes from.
#include <QPointer>
#include <QStackedWidget>

class QAbstractAnimation;

namespace corvane::app::desktop {

class PageStack final : public QStackedWidget {
  Q_OBJECT

 public:
  explicit PageStack(QWidget* root, QWidget* parent = nullptr);

  // Shows `page` over the top one; the stack takes it.
  void push(QWidget* page);
  // The page below the top; at the root, nothing.
  void back();
  // Every page over the root taken away at once; the root shows (sliding in, as from a Back).
  void backToRoot();

  QWidget* root() const { return widget(0); }
  QWidget* top() const { return currentWidget(); }
  // 1 at the root.
  int depth() const { return count(); }
  bool atRoot() const { return count() <= 1; }

  // Slides each page that enters in from the side, over `milliseconds` (0: at once), eased out.
  void setSlideDuration(int milliseconds) { slideMilliseconds_ = milliseconds; }
  // Whether a page is still sliding in; its picture is in place once this turns false.
  bool sliding() const;

 signals:
  // Another page is on top: pushed, or uncovered by Back.
  void topChanged(QWidget* top);

 private:
  void enter(QWidget* page, bool forward);

  int slideMilliseconds_ = 0;
  // The slide running, if any; it deletes itself when it ends.
  QPointer<QAbstractAnimation> slide_;
};

}  // namespace corvane::app::desktop
