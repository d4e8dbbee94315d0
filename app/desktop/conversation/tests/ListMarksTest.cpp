// The day divider, the "New messages" divider and system lines as widgets.
#include <gtest/gtest.h>

#include <QTimeZone>

#include "app/desktop/conversation/ListMarks.h"

namespace corvane::app::desktop {
namespace {

look::DateContext listMarksContext() {
  return {QDateTime(QDate(2024, 5, 1), QTime(12, 0), QTimeZone::utc()), QTimeZone::utc(), QLocale(QLocale::English)};
}

TEST(ListMarksWidgets, DayDividerShowsTheDaysLabel) {
  const look::DateContext context = listMarksContext();
  DayDivider today(QDateTime(QDate(2024, 5, 1), QTime(8, 0), QTimeZone::utc()), context, look::Appearance::light);
  EXPECT_EQ(today.text(), QStringLiteral("Today"));
  EXPECT_EQ(today.accessibleName(), QStringLiteral("Today"));
  DayDivider yesterday(QDateTime(QDate(2024, 4, 30), QTime(23, 59), QTimeZone::utc()), context, look::Appearance::dark);
  EXPECT_EQ(yesterday.text(), QStringLiteral("Yesterday"));
  EXPECT_GT(yesterday.sizeHint().height(), 24);  // padded 12 above and below
}

TEST(ListMarksWidgets, NewMessagesDividerIsNamed) {
  NewMessagesDivider divider;
  EXPECT_EQ(divider.accessibleName(), QStringLiteral("New messages"));
}

TEST(ListMarksWidgets, SystemLineShowsItsTextAsPlainText) {
  model::Line line;
  model::Payload payload;
  payload.kind = "system";
  payload.text = "<b>Ann</b> joined";
  line.payload = payload;
  SystemLine system(line, look::Appearance::light);
  EXPECT_EQ(system.text(), QStringLiteral("<b>Ann</b> joined"));
  const auto labels = system.findChildren<QLabel*>();
  bool plain = false;
  for (const QLabel* label : labels) plain = plain || (label->text() == system.text() && label->textFormat() == Qt::PlainText);
  EXPECT_TRUE(plain);

  model::Line empty;
  model::Payload bare;
  bare.kind = "system";
  empty.payload = bare;
  EXPECT_EQ(SystemLine(empty, look::Appearance::light).text(), QString());
  empty.payload = std::nullopt;
  EXPECT_EQ(systemLineText(empty), QString());
}

}  // namespace
}  // namespace corvane::app::desktop
