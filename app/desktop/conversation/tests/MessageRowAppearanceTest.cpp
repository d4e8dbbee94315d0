// A message row takes its texts' colours when it is made: a switch of appearance makes its parts
// again in the new colours, and the row stays the same row. The bubbles of one sender's group line
// up whether or not their row shows the avatar.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLayout>
#include <cstdint>

#include "app/desktop/components/tests/FakeComponentModel.h"
#include "app/desktop/conversation/MessageRow.h"
#include "app/desktop/conversation/tests/HistoryLines.h"
#include "app/desktop/testing/OffscreenWidgets.h"
#include "app/look/Palette.h"

namespace corvane::app::desktop {
namespace {

TEST(MessageRowAppearance, ASwitchRemakesTheRowsPartsInTheNewColours) {
  // Held for the whole test, so the row is built in light whatever appearance was set before.
  const testing::AppearanceScope light(look::Appearance::light);
  testing::ComponentHarness components;
  MessageListContext context{.model = std::make_shared<testing::FixtureHistoryModel>(),
                             .components = components.context()};
  MessageRowSetup setup;
  setup.room = "r1";
  setup.line = testing::historyTextLine(1, "ann", "hello", model::Instant{});
  MessageRow row(setup, context, MessageActions{}, 480);
  // Searches the row afresh on each call, since a switch replaces the labels and a kept pointer
  // would dangle. With no matching label it returns an invalid QColor, which equals no valid
  // colour.
  const auto senderColour = [&row] {
    for (const QLabel* label : row.findChildren<QLabel*>()) {
      if (label->text() == QStringLiteral("Ann Lee")) return label->palette().color(QPalette::WindowText);
    }
    return QColor();
  };
  ASSERT_EQ(senderColour(), look::Palette::secondaryText.resolve(look::Appearance::light));
  const QString name = row.accessibleName();
  // findChildren is recursive, so labels nested at any depth count too.
  const qsizetype labels = row.findChildren<QLabel*>().size();

  {
    // Ends at the closing brace, which puts light back; the last check needs the row to follow
    // that second switch as well.
    const testing::AppearanceScope dark(look::Appearance::dark);
    EXPECT_EQ(senderColour(), look::Palette::secondaryText.resolve(look::Appearance::dark));
    ASSERT_NE(row.bubble(), nullptr);
    EXPECT_EQ(row.bubble()->parentWidget(), &row) << "the new bubble is the row's";
    EXPECT_EQ(row.accessibleName(), name);
    // A label merely hidden or waiting on deleteLater would still be a child and raise this count.
    EXPECT_EQ(row.findChildren<QLabel*>().size(), labels) << "the old parts are gone, not kept beside the new";
  }
  EXPECT_EQ(senderColour(), look::Palette::secondaryText.resolve(look::Appearance::light));
}

TEST(MessageRowGeometry, TheBubblesOfOneGroupLineUpWithTheOneBesideTheAvatar) {
  testing::ComponentHarness components;
  MessageListContext context{.model = std::make_shared<testing::FixtureHistoryModel>(),
                             .components = components.context()};
  // Builds a separate row per call and returns only a number, as the row and its bubble die with
  // the call.
  const auto bubbleLeft = [&](std::uint64_t seq, bool startsGroup, bool endsGroup) {
    MessageRowSetup setup;
    setup.room = "r1";
    setup.line = testing::historyTextLine(seq, "ann", "hello", model::Instant{});
    setup.startsGroup = startsGroup;
    setup.endsGroup = endsGroup;
    MessageRow row(setup, context, MessageActions{}, 480);
    // The row is never shown, so its layout must be given a size and activated by hand before the
    // bubble's geometry means anything.
    row.resize(480, row.heightForWidth(480));
    row.layout()->activate();
    EXPECT_NE(row.bubble(), nullptr);
    // ASSERT_NE can't be used in a lambda that returns a value, so a null bubble is recorded above
    // and -1 avoids the dereference.
    return row.bubble() != nullptr ? row.bubble()->geometry().left() : -1;
  };
  const int first = bubbleLeft(1, true, false);
  const int middle = bubbleLeft(2, false, false);
  const int last = bubbleLeft(3, false, true);
  EXPECT_EQ(first, last);
  EXPECT_EQ(middle, last);
}

}  // namespace
}  // namespace corvane::app::desktop
