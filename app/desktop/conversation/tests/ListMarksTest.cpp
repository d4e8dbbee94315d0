// The day divider, the "New messages" divider and system lines as widgets.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QLabel>
#include <QTimeZone>

#include "app/desktop/conversation/ListMarks.h"
#include "app/desktop/components/WrappingText.h"
#include "app/look/CurrentAppearance.h"

namespace corvane::app::desktop {
namespace {

// Builds each list mark directly, with no message list around it, and checks the text, accessible
// name and height it gives. The context made here holds the clock at noon UTC on 1 May 2024 with
// English labels, so day words do not depend on the machine's date, zone or language. The last
// test measures a notice separately with font metrics and compares that with the height the system
// line reports for the same width.
look::DateContext listMarksContext() {
  return {QDateTime(QDate(2024, 5, 1), QTime(12, 0), QTimeZone::utc()), QTimeZone::utc(), QLocale(QLocale::English)};
}

TEST(ListMarksWidgets, DayDividerShowsTheDaysLabel) {
  const look::CurrentAppearance appearance;
  const look::DateContext context = listMarksContext();
  DayDivider today(QDateTime(QDate(2024, 5, 1), QTime(8, 0), QTimeZone::utc()), context, appearance);
  EXPECT_EQ(today.text(), QStringLiteral("Today"));
  EXPECT_EQ(today.accessibleName(), QStringLiteral("Today"));
  // One minute before midnight is barely twelve hours before the context's noon, so "Yesterday"
  // has to come from comparing calendar days, not elapsed time.
  DayDivider yesterday(QDateTime(QDate(2024, 4, 30), QTime(23, 59), QTimeZone::utc()), context, appearance);
  EXPECT_EQ(yesterday.text(), QStringLiteral("Yesterday"));
  EXPECT_GT(yesterday.sizeHint().height(), 24);  // padded 12 above and below
}

TEST(ListMarksWidgets, NewMessagesDividerIsNamed) {
  NewMessagesDivider divider;
  EXPECT_EQ(divider.accessibleName(), QStringLiteral("New messages"));
}

TEST(ListMarksWidgets, SystemLineShowsItsTextAsPlainText) {
  const look::CurrentAppearance appearance;
  model::Line line;
  model::Payload payload;
  payload.kind = model::MessageKind::system;
  payload.text = "<b>Ann</b> joined";
  line.payload = payload;
  SystemLine system(line, appearance);
  EXPECT_EQ(system.text(), QStringLiteral("<b>Ann</b> joined"));
  const auto texts = system.findChildren<WrappingText*>();
  ASSERT_EQ(texts.size(), 1);
  EXPECT_EQ(texts[0]->plainText(), system.text()) << "shown as written, not as mark-up";

  // Two ways of having nothing to say: a system payload without text, and no payload at all. Both
  // give an empty string.
  model::Line empty;
  model::Payload bare;
  bare.kind = model::MessageKind::system;
  empty.payload = bare;
  EXPECT_EQ(SystemLine(empty, appearance).text(), QString());
  empty.payload = std::nullopt;
  EXPECT_EQ(systemLineText(empty), QString());
}

TEST(ListMarksWidgets, SystemLineMeasuresItsWrappedNoticeBeforeTheFirstResize) {
  const look::CurrentAppearance appearance;
  const QString notice = QStringLiteral(
      "Ann changed the chat's settings: new members see the history from the day they joined, and messages "
      "disappear after seven days");
  model::Line line;
  model::Payload payload;
  payload.kind = model::MessageKind::system;
  payload.text = notice.toStdString();
  line.payload = payload;
  SystemLine system(line, appearance);
  const WrappingText* label = nullptr;
  for (const WrappingText* candidate : system.findChildren<WrappingText*>()) {
    if (candidate->plainText() == notice) label = candidate;
  }
  ASSERT_NE(label, nullptr);

  constexpr int kRowWidth = 320;
  // Asked before any resize or show, so the height has to follow from the width passed in.
  const int before = system.heightForWidth(kRowWidth);
  // The notice wraps inside the row less 24 on each side, the 12-point symbol and the 4-point gap.
  const QFontMetrics metrics(label->font());
  const QRect wrapped =
      metrics.boundingRect(QRect(0, 0, kRowWidth - 48 - 16, 100'000), Qt::TextWordWrap | Qt::AlignHCenter, notice);
  ASSERT_GE(wrapped.height(), 3 * metrics.lineSpacing());
  // At a width of 320 the text gets 320 - 48 - 16 = 256. The row may add 12 to the text's height
  // and less than one further line, so counting a line too few or too many fails.
  EXPECT_GE(before, wrapped.height() + 12);
  EXPECT_LT(before, wrapped.height() + 12 + metrics.lineSpacing());

  system.resize(kRowWidth, before);
  system.show();
  EXPECT_EQ(system.heightForWidth(kRowWidth), before);
  // A wider row takes fewer lines.
  EXPECT_LT(system.heightForWidth(2 * kRowWidth), before);
}

}  // namespace
}  // namespace corvane::app::desktop
