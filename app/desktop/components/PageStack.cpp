/*
 * Keeps the root at index 0 and the top page last, so count() alone gives the depth. Going back
 * detaches the leaving page and then retires it; push, back and backToRoot all end in enter(),
 * which switches the page, reports it and may then slide it in.
 */
#include "app/desktop/components/PageStack.h"

#include <QEasingCurve>
#include <QPropertyAnimation>

#include "app/desktop/components/RetireWidget.h"

namespace corvane::app::desktop {

PageStack::PageStack(QWidget* root, QWidget* parent) : QStackedWidget(parent) {
  addWidget(root);
  setCurrentWidget(root);
}

void PageStack::push(QWidget* page) {
  addWidget(page);
  enter(page, true);
}

void PageStack::back() {
  if (atRoot()) return;
  QWidget* leaving = widget(count() - 1);
  // removeWidget does not delete the page, which stays a child of the stack; hence the retiring.
  removeWidget(leaving);
  retireWidget(leaving);
  enter(widget(count() - 1), false);
}

void PageStack::backToRoot() {
  if (atRoot()) return;
  while (!atRoot()) {
    QWidget* leaving = widget(count() - 1);
    removeWidget(leaving);
    retireWidget(leaving);
  }
  enter(root(), false);
}

void PageStack::enter(QWidget* page, bool forward) {
  setCurrentWidget(page);
  emit topChanged(page);
  if (slideMilliseconds_ <= 0) return;
  // The page has changed already; only its picture moves. A slide still running belongs to the
  // page just left: it stops where it is.
  if (slide_) slide_->stop();
  auto* slide = new QPropertyAnimation(page, "pos", page);
  slide->setDuration(slideMilliseconds_);
  // In a stack 400 wide, a pushed page starts at x = 400 and an uncovered one at x = -400.
  slide->setStartValue(QPoint(forward ? width() : -width(), 0));
  slide->setEndValue(QPoint(0, 0));
  slide->setEasingCurve(QEasingCurve::OutCubic);
  slide_ = slide;
  slide->start(QAbstractAnimation::DeleteWhenStopped);
}

bool PageStack::sliding() const { return slide_ && slide_->state() == QAbstractAnimation::Running; }

}  // namespace corvane::app::desktop
