// A fixture room rendered offscreen through the message list, light and dark: day and "New
// messages" dividers, a system line, quotes, a GIF, an image and file chips, reactions, an
// assistant's usage footer, a thread summary, and emoji in texts, quotes and reactions.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>

#include "app/desktop/components/PictureViews.h"
#include "app/desktop/components/tests/FakeComponentModel.h"
#include "app/desktop/conversation/MessageList.h"
#include "app/desktop/conversation/MessageRow.h"
#include "app/desktop/conversation/ReplyChannel.h"
#include "app/desktop/conversation/tests/HistoryLines.h"
#include "app/desktop/testing/OffscreenWidgets.h"

namespace corvane::app::desktop {
namespace {

// Renders fixture conversations through a real MessageList, once light and once dark, and saves a
// picture of each next to checks on rows, names and sizes. Lines are timed from this instant,
// stored in the fixture rows and handed to the list through HistoryInputs. Pictures are answered
// by hand: the list is shown and events are processed first, so that the rows exist and have asked
// for them, then the fakes answer and everything is drained again before the screenshot.
const model::Instant kFixtureDay = model::Instant{} + std::chrono::seconds{1714554000};  // 2024-05-01 09:00 UTC

// The time is an offset from 09:00 UTC and may be negative, which puts a line on an earlier day.
// Passing no text makes a line whose content the caller adds, as the GIF lines do.
model::Line fixtureLine(std::uint64_t seq, std::string user, std::optional<std::string> text, std::chrono::minutes at) {
  return testing::historyTextLine(seq, std::move(user), std::move(text), kFixtureDay + at);
}

// Returns the lines in display order and also fills its two arguments: the quoted lines go to the
// source and a thread's replies to the rows. Calling it inside setLines means both are in place
// before the rows receive the lines.
std::vector<model::Line> fixtureRoomLines(testing::FixtureHistoryModel& source, testing::FixtureHistoryRows& rows) {
  std::vector<model::Line> lines;
  // Minus 24 × 60 minutes is 09:00 on 30 April, so the room spans two days and needs a second day
  // divider.
  lines.push_back(fixtureLine(1, "ann", "Morning! The **launch notes** are at https://example.com/notes",
                              std::chrono::minutes{-24 * 60}));
  model::Line notice = fixtureLine(2, "ann", "Ann Lee added Bob Stone", std::chrono::minutes{0});
  model::Payload noticePayload = *notice.payload;
  noticePayload.kind = model::MessageKind::system;
  notice.payload = noticePayload;
  lines.push_back(notice);
  lines.push_back(fixtureLine(3, "bob", "Can someone send the final report? \U0001F64F \u263A\uFE0F", std::chrono::minutes{2}));
  model::Line files = fixtureLine(4, "ann", "Here it is, with the photo of the board.", std::chrono::minutes{4});
  model::Payload filesPayload = *files.payload;
  filesPayload.replyTo = "m3";
  // One PDF and one PNG, so a single line carries both a file chip and an image. The PNG's pixels
  // come later, from the fake's answer.
  filesPayload.files = std::vector<model::FileRef>{{"f1", "k", "s", "report-2024.pdf", 2'450'000, "application/pdf"},
                                                   {"f2", "k", "s", "board.png", 4'000, "image/png"}};
  files.payload = filesPayload;
  files.reactions["\U0001F44D"] = {"bob", "me"};
  files.reactions["\U0001F389"] = {"bob"};
  files.reactions["\u2764\uFE0F"] = {"ann"};
  lines.push_back(files);
  model::Line gif = fixtureLine(5, "bob", std::nullopt, std::chrono::minutes{5});
  model::Payload gifPayload = *gif.payload;
  gifPayload.gif = model::GifRef{"g1", "https://gifs.example/party.gif", 120, 80, std::string("Party")};
  gif.payload = gifPayload;
  lines.push_back(gif);
  model::Line mine = fixtureLine(6, "me", "Thanks @ann, that's what I needed \u270C\uFE0F \U0001F602", std::chrono::minutes{7});
  model::Payload minePayload = *mine.payload;
  minePayload.replyTo = "m4";
  mine.payload = minePayload;
  mine.edited = true;
  lines.push_back(mine);
  model::Line answer =
      fixtureLine(7, "bot:ai", "The report shows a 12% rise in sign-ups since April.", std::chrono::minutes{9});
  model::Payload answerPayload = *answer.payload;
  // The footer expected by the test follows from these figures: 1234 + 56 = 1,290 tokens, and a
  // cost of 0.004 is under a cent, shown as "<$0.01".
  answerPayload.ai = model::AiUsage{"m-large", 1234, 56, 0.004};
  answer.payload = answerPayload;
  lines.push_back(answer);
  model::Line pending = fixtureLine(8, "me", "Sharing it with the board now", std::chrono::minutes{10});
  pending.pending = true;
  // Replaces the 8 the line was built with, so the line keeps its id and time while its sequence
  // marks it as pending.
  pending.seq = model::kPendingSeq;
  lines.push_back(pending);
  // Quotes look up their line by message id, so both targets of replyTo have to be here. The index
  // is one less than the sequence number: lines[2] is "m3".
  source.loaded["m3"] = lines[2];
  source.loaded["m4"] = lines[3];
  // These replies feed the thread summary under "m4". They are not among the returned lines, so
  // they add nothing to the live row count.
  rows.setReplies("m4", {fixtureLine(20, "bob", "Looks good", std::chrono::minutes{6}),
                         fixtureLine(21, "ann", "Thanks", std::chrono::minutes{8})});
  return lines;
}

class MessageListArtefacts : public ::testing::TestWithParam<look::Appearance> {};

TEST_P(MessageListArtefacts, FixtureRoom) {
  const look::Appearance appearance = GetParam();
  testing::ComponentHarness components;
  auto source = std::make_shared<testing::FixtureHistoryModel>();
  ReplyChannel replies;
  MessageListContext context{.model = source, .components = components.context()};
  context.replies = &replies;
  context.now = [] { return QDateTime(QDate(2024, 5, 1), QTime(12, 0), QTimeZone::utc()); };
  context.zone = QTimeZone::utc();
  context.locale = QLocale(QLocale::English, QLocale::UnitedStates);
  // Declared before the list, so the appearance is in force while the rows are built and is
  // restored only after the list is destroyed.
  const testing::AppearanceScope scope(appearance);
  MessageList list(context, "r1", MessageActions{});
  list.setAttribute(Qt::WA_DontShowOnScreen);
  list.resize(520, 1200);
  testing::FixtureHistoryRows rows;
  rows.setLines(fixtureRoomLines(*source, rows));
  HistoryInputs inputs;
  inputs.rows = &rows;
  // Makes the line with the files the first unread one, which is why a single "New messages"
  // divider is expected.
  inputs.firstUnread = 4;
  list.setInputs(inputs);
  list.show();
  QApplication::processEvents();
  // The pictures arrive.
  components.drain();
  components.model->gifs.answer(testing::gifBytesForTesting(120, 80, 2));
  QImage board(160, 100, QImage::Format_RGB32);
  board.fill(QColor(0x4a, 0x90, 0x6e));
  components.model->images.answer(board);
  // The number of avatar requests depends on the rows shown, so the loop answers with no picture
  // until no request is left.
  while (components.model->avatars.answer(std::nullopt)) {
  }
  components.drain();
  QApplication::processEvents();

  const QImage image = testing::saveScreenshot(list, QStringLiteral("conversation"), QStringLiteral("message-list"),
                                               appearance, QSize(520, 1200));
  EXPECT_FALSE(image.isNull());
  // The window is 1200 high so that the whole room fits. In a shorter one, rows away from the
  // viewport would not exist and the picture would be incomplete.
  EXPECT_EQ(list.liveRowCount(), rows.lines().size());
  EXPECT_EQ(testing::widgetsNamed<QWidget>(&list, QStringLiteral("New messages")).size(), 1);
  EXPECT_EQ(testing::widgetsNamed<QWidget>(&list, QStringLiteral("Large · 1,290 tokens · <$0.01")).size(), 1);
}

// A GIF sent alone, one's own and someone else's in a group: each bare, the picture without a
// bubble or a time line, the other person's under their name.
TEST_P(MessageListArtefacts, GifRowsAloneAreBareUnderTheirSender) {
  const look::Appearance appearance = GetParam();
  testing::ComponentHarness components;
  auto source = std::make_shared<testing::FixtureHistoryModel>();
  MessageListContext context{.model = source, .components = components.context()};
  context.zone = QTimeZone::utc();
  context.locale = QLocale(QLocale::English, QLocale::UnitedStates);
  const testing::AppearanceScope scope(appearance);
  MessageList list(context, "r1", MessageActions{});
  list.setAttribute(Qt::WA_DontShowOnScreen);
  list.resize(520, 420);
  struct Case {
    std::string user;
    std::chrono::minutes at;
    QString time;  // the clock time a framed row would show
    std::optional<QString> header;
  };
  // Five minutes after 09:00 UTC is "9:05 AM" in the US locale. The text is written out so the
  // test can prove that it appears nowhere in the row. One's own GIF has no header, hence the
  // empty last field.
  const std::vector<Case> cases{{"bob", std::chrono::minutes{5}, QStringLiteral("9:05 AM"), QStringLiteral("Bob Stone")},
                                {"me", std::chrono::minutes{7}, QStringLiteral("9:07 AM"), std::nullopt}};
  std::vector<model::Line> lines;
  for (std::size_t index = 0; index < cases.size(); ++index) {
    model::Line gif = fixtureLine(index + 1, cases[index].user, std::nullopt, cases[index].at);
    model::Payload payload = *gif.payload;
    // The index keeps the two GIF ids apart, "g0" and "g1", so the lines do not refer to the same
    // picture.
    payload.gif = model::GifRef{"g" + std::to_string(index), "https://gifs.example/wave.gif", 120, 80, std::nullopt};
    gif.payload = payload;
    lines.push_back(gif);
  }
  testing::FixtureHistoryRows rows;
  rows.setLines(lines);
  HistoryInputs inputs;
  inputs.rows = &rows;
  list.setInputs(inputs);
  list.show();
  QApplication::processEvents();
  components.drain();
  // Both rows ask for a picture, so answering once would leave a GIF without its frames when the
  // sizes are compared.
  while (components.model->gifs.answer(testing::gifBytesForTesting(120, 80, 2))) {
  }
  while (components.model->avatars.answer(std::nullopt)) {
  }
  components.drain();
  QApplication::processEvents();

  for (std::size_t index = 0; index < cases.size(); ++index) {
    const Case& c = cases[index];
    SCOPED_TRACE(c.user);
    MessageRow* row = list.liveMessageRow(lines[index].id());
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->spec().bare);
    EXPECT_EQ(row->spec().fill, BubbleFill::none);
    ASSERT_NE(row->bubble(), nullptr);
    const auto* gif = row->bubble()->findChild<GifView*>();
    ASSERT_NE(gif, nullptr);
    // The picture fills its bubble: no padding around it and no time line under it.
    EXPECT_EQ(row->bubble()->size(), gif->size());
    EXPECT_TRUE(testing::widgetsNamed<QWidget>(row, c.time).isEmpty());
    if (c.header) {
      ASSERT_TRUE(row->spec().header);
      EXPECT_EQ(row->spec().header->name, *c.header);
      EXPECT_FALSE(testing::widgetsNamed<QWidget>(row, *c.header).isEmpty());
    } else {
      EXPECT_FALSE(row->spec().header);
    }
  }
  const QImage image = testing::saveScreenshot(list, QStringLiteral("conversation"), QStringLiteral("gif-rows"),
                                               appearance, QSize(520, 420));
  EXPECT_FALSE(image.isNull());
}

INSTANTIATE_TEST_SUITE_P(Appearances, MessageListArtefacts,
                         ::testing::Values(look::Appearance::light, look::Appearance::dark));

}  // namespace
}  // namespace corvane::app::desktop
