#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QSignalSpy>

#include "app/async/tests/TestSupport.h"
#include "app/desktop/components/PageStack.h"

namespace corvane::app::desktop {
namespace {

QLabel* page(const char* name) {
  auto* made = new QLabel(QString::fromLatin1(name));
  made->setAccessibleName(QString::fromLatin1(name));
  return made;
}

TEST(PageStack, BackUncoversThePageBelowAndRetiresTheOneTakenAway) {
  PageStack stack(page("root"));
  QSignalSpy tops(&stack, &PageStack::topChanged);
  stack.resize(300, 200);
  stack.show();
  EXPECT_TRUE(stack.atRoot());
  stack.back();
  EXPECT_EQ(stack.depth(), 1) << "nothing below the root";
  EXPECT_EQ(tops.count(), 0);

  QPointer<QLabel> first = page("first");
  QPointer<QLabel> second = page("second");
  stack.push(first);
  stack.push(second);
  EXPECT_EQ(stack.depth(), 3);
  EXPECT_EQ(stack.top(), second);
  ASSERT_EQ(tops.count(), 2);
  EXPECT_EQ(tops.at(1).at(0).value<QWidget*>(), second.data());

  stack.back();
  EXPECT_EQ(stack.top(), first);
  EXPECT_TRUE(first->isVisible());
  EXPECT_EQ(tops.last().at(0).value<QWidget*>(), first.data());
  // Taken away: out of view and nameless at once, gone once the event loop comes round.
  ASSERT_FALSE(second.isNull());
  EXPECT_FALSE(second->isVisible());
  EXPECT_TRUE(second->accessibleName().isEmpty());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(second.isNull());
}

TEST(PageStack, BackToRootTakesEveryPageAwayAndSaysSoOnce) {
  PageStack stack(page("root"));
  QPointer<QLabel> first = page("first");
  QPointer<QLabel> second = page("second");
  stack.push(first);
  stack.push(second);
  QSignalSpy tops(&stack, &PageStack::topChanged);
  stack.backToRoot();
  EXPECT_TRUE(stack.atRoot());
  EXPECT_EQ(stack.top(), stack.root());
  ASSERT_EQ(tops.count(), 1);
  EXPECT_EQ(tops.at(0).at(0).value<QWidget*>(), stack.root());
  stack.backToRoot();
  EXPECT_EQ(tops.count(), 1) << "already there";
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(first.isNull());
  EXPECT_TRUE(second.isNull());
}

// The page that enters comes in from the side it comes from: a pushed one from the right, an
// uncovered one from the left; without a duration, nothing moves.
TEST(PageStack, ThePageThatEntersSlidesInFromItsSide) {
  for (const int duration : {0, 250}) {
    SCOPED_TRACE(duration);
    PageStack stack(page("root"));
    stack.setSlideDuration(duration);
    stack.resize(300, 200);
    stack.show();
    auto* pushed = page("pushed");
    stack.push(pushed);
    EXPECT_EQ(stack.sliding(), duration > 0);
    if (duration > 0) {
      EXPECT_GT(pushed->x(), 0) << "starts at the right";
    }
    ASSERT_TRUE(async::testing::pumpUntil([&stack] { return !stack.sliding(); }));
    EXPECT_EQ(pushed->pos(), QPoint(0, 0));

    stack.back();
    EXPECT_EQ(stack.sliding(), duration > 0);
    if (duration > 0) {
      EXPECT_LT(stack.root()->x(), 0) << "starts at the left";
    }
    // Another change stops the slide under way where it is and slides the new page.
    stack.push(page("again"));
    ASSERT_TRUE(async::testing::pumpUntil([&stack] { return !stack.sliding(); }));
    EXPECT_EQ(stack.top()->pos(), QPoint(0, 0));
  }
}

}  // namespace
}  // namespace corvane::app::desktop
