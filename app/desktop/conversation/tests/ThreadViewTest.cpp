// The thread sheet over a recording history list: its inputs and count texts, its actions, the
// silent attachment preview, and its rendering.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "app/desktop/components/EmojiPickerView.h"
#include "app/desktop/conversation/MessageList.h"
#include "app/desktop/conversation/ReplyChannel.h"
#include "app/desktop/conversation/ThreadRules.h"
#include "app/desktop/conversation/ThreadView.h"
#include "app/desktop/conversation/tests/ConversationScenario.h"
#include "app/desktop/conversation/tests/ConversationScreenFakes.h"
#include "app/desktop/conversation/tests/HistoryLines.h"
#include "app/desktop/testing/OffscreenWidgets.h"

namespace corvane::app::desktop {
namespace {

using testing::ConversationHarness;
using testing::conversationLine;
using testing::conversationRoom;
using testing::pendingConversationLine;
using testing::RecordingHistoryList;

TEST(ThreadRulesTest, ReplyCountTexts) {
  // Zero has its own wording and one is singular. 11 ends in a 1 and still takes the plural, so a
  // rule going by the last digit would fail here.
  const std::vector<std::pair<std::size_t, QString>> cases = {
      {0, "No replies yet"}, {1, "1 reply"}, {2, "2 replies"}, {11, "11 replies"}};
  for (const auto& [count, text] : cases) EXPECT_EQ(replyCountText(count), text) << count;
}

// Builds the sheet over a filled harness. The constructor has loaded the scenario before a test
// body starts, so a body changes the harness first and calls open() after when the sheet should
// begin with that change.
class ThreadViewSheetTest : public ::testing::Test {
 protected:
  // r1: "root" with the reply "reply1", and "other" with the reply "elsewhere".
  ThreadViewSheetTest() { testing::fillFromScenario(harness, testing::loadScreenScenario("thread")); }
  // Builds the sheet without showing it, then drains the harness so that work queued during
  // construction is done before the first check.
  std::unique_ptr<ThreadView> open(const std::string& root = "root") {
    auto sheet = std::make_unique<ThreadView>(harness.context(), "r1", root);
    harness.drain();
    return sheet;
  }
  // The list made last. It takes the back of `lists`, so a sheet has to be opened first.
  RecordingHistoryList& list() { return *harness.lists.back(); }

  // A fixture member, so it outlives the sheets that the test bodies hold as locals.
  ConversationHarness harness;
};

TEST_F(ThreadViewSheetTest, ShowsTheRootItsCountAndItsRepliesSentAndPending) {
  // Of the three unsent lines only p1 answers "root": p2 names another root and p3 names none. The
  // list should therefore hold the root, the sent reply1 and out-p1, and the count is 2 because
  // the unsent reply counts as well.
  harness.model->outboxes["r1"] = {pendingConversationLine("me", "p1", "root"),
                                   pendingConversationLine("me", "p2", "other"), pendingConversationLine("me", "p3")};
  auto sheet = open();
  EXPECT_EQ(list().lastIds(), (std::vector<std::string>{"root", "reply1", "out-p1"}));
  EXPECT_EQ(list().last().countAfterFirst, QStringLiteral("2 replies"));
  EXPECT_TRUE(list().last().inThread);
  EXPECT_FALSE(list().last().isDM);
  EXPECT_FALSE(list().last().firstUnread);
  EXPECT_FALSE(list().last().before);
  EXPECT_EQ(sheet->windowTitle(), QStringLiteral("Thread"));
  EXPECT_TRUE(sheet->windowModality() == Qt::WindowModal);
  ASSERT_EQ(harness.composers.size(), 1u);
  EXPECT_EQ(harness.composers[0].room, "r1");
  EXPECT_EQ(harness.composers[0].threadRoot, std::optional<std::string>("root"));

  // A reply arriving while the sheet is open counts at once.
  harness.model->logs["r1"].insert(conversationLine(5, "cyd", "reply2", "root"));
  // The log was changed directly in the fake, so the sheet learns of it through this call. No
  // drain follows, so the new count has to be in place when tell() returns: reply1, reply2 and the
  // unsent p1 make 3.
  harness.model->tell(model::AppField::logs);
  EXPECT_EQ(list().last().countAfterFirst, QStringLiteral("3 replies"));
  // The sheet marks nothing read, loads nothing older and never scrolls.
  EXPECT_TRUE(harness.model->calls.empty());
  EXPECT_TRUE(list().calls.empty());
}

TEST_F(ThreadViewSheetTest, ARootWithoutReplies) {
  // The line names no root and no other line names it, so the thread is the root alone. Its count
  // is still present as a text, unlike the case of a root that isn't loaded.
  harness.model->logs["r1"].insert(conversationLine(6, "ann", "lonely"));
  auto lonely = open("lonely");
  EXPECT_EQ(list().lastIds(), (std::vector<std::string>{"lonely"}));
  EXPECT_EQ(list().last().countAfterFirst, QStringLiteral("No replies yet"));
}

TEST_F(ThreadViewSheetTest, ARootNotLoadedShowsOnlyTheReplies) {
  // No line with the id "gone" exists; r-a and p1 merely name it as their root. With no root line
  // to stand first, the count that would follow it is absent despite two replies, while the
  // composer still gets "gone" so that new replies join the same thread.
  harness.model->logs["r1"].insert(conversationLine(7, "ann", "r-a", "gone"));
  harness.model->outboxes["r1"] = {pendingConversationLine("me", "p1", "gone")};
  auto sheet = open("gone");
  EXPECT_EQ(list().lastIds(), (std::vector<std::string>{"r-a", "out-p1"}));
  EXPECT_FALSE(list().last().countAfterFirst);
  EXPECT_FALSE(list().last().before);
  ASSERT_EQ(harness.composers.size(), 1u);
  EXPECT_EQ(harness.composers[0].threadRoot, std::optional<std::string>("gone"));
}

TEST_F(ThreadViewSheetTest, ActionsReactAndPickButNeitherOpenThreadsNorJump) {
  auto sheet = open();
  const MessageActions& actions = list().actions;
  // A copy, so the line handed to the actions doesn't depend on the log staying as it is.
  const model::Line root = *harness.model->line("r1", "root");
  actions.react(root, "🎉");
  harness.drain();
  EXPECT_EQ(harness.model->calls, (std::vector<std::string>{"react r1 root 🎉"}));
  EXPECT_TRUE(harness.model->errors.empty());
  // The same reaction is now refused, and the failure's own text has to reach the model's errors.
  harness.model->refusal = model::Failure{model::Failure::Kind::transport, "The service can't be reached.", {}, {}};
  actions.react(root, "🎉");
  harness.drain();
  harness.model->refusal.reset();
  EXPECT_EQ(harness.model->errors, (std::vector<std::string>{"The service can't be reached."}));
  harness.model->calls.clear();
  // In the sheet these two actions do nothing: no jump is recorded by the list, and no second
  // ThreadView appears among the sheet's children.
  actions.openThread(root);
  actions.jump("reply1");
  EXPECT_TRUE(list().calls.empty());
  EXPECT_TRUE(sheet->findChildren<ThreadView*>().isEmpty());
  // This test never shows the sheet, and Qt counts a plain child as visible only when its parents
  // are, so the visible picker has to be a window of its own.
  actions.moreReactions(root);
  ASSERT_NE(sheet->emojiPicker(), nullptr);
  EXPECT_TRUE(sheet->emojiPicker()->isVisible());
}

TEST_F(ThreadViewSheetTest, DoneClosesTheSheet) {
  auto sheet = open();
  // The fixture's open() only built the sheet; this call shows it. Without it the last check would
  // hold even if the button did nothing.
  sheet->open();
  QPushButton* done = testing::widgetNamed<QPushButton>(sheet.get(), QStringLiteral("Done"));
  ASSERT_NE(done, nullptr);
  QTest::mouseClick(done, Qt::LeftButton);
  EXPECT_FALSE(sheet->isVisible());
}

TEST_F(ThreadViewSheetTest, TheReplyFieldTakesTheFocusSoTypingNeverPressesDone) {
  ConversationContext context = harness.context();
  QPointer<QLineEdit> reply;
  // A real line edit takes the place of the harness's composer, so that the focus and the keys are
  // Qt's own. The factory writes to `reply` by reference, which is declared before the sheet and
  // so outlives it.
  context.composer = [&reply](const std::string&, const std::optional<std::string>&, QWidget* parent) -> QWidget* {
    reply = new QLineEdit(parent);
    reply->setAccessibleName(QStringLiteral("Reply"));
    return reply;
  };
  ThreadView sheet(context, "r1", "root");
  harness.drain();
  sheet.open();
  // QApplication::focusWidget() answers for the active window only, so the check has to wait until
  // the sheet is that window.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
  ASSERT_NE(reply, nullptr);
  EXPECT_EQ(QApplication::focusWidget(), reply.data());
  // The keys go to whatever holds the focus, not to `reply` directly. The leading space matters:
  // it presses a focused button, so with the focus on Done the sheet would close.
  QTest::keyClicks(QApplication::focusWidget(), QStringLiteral(" ok"));
  EXPECT_TRUE(sheet.isVisible());
  EXPECT_EQ(reply->text(), QStringLiteral(" ok"));
}

// Adds a temporary folder for previews. SetUp() names a "previews" folder inside it but doesn't
// create it, which lets a test make that folder itself with other permissions.
class ThreadViewPreviewTest : public ThreadViewSheetTest {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp() keeps the test body from running, so no test goes on without a
    // usable folder.
    ASSERT_TRUE(folder.isValid());
    harness.previewBase = folder.path() + QStringLiteral("/previews");
    harness.model->fileBytes = {'x'};
  }
  // Fires the list's openFile action, as a click on an attachment would, and drains so that the
  // download and the write are over on return. It needs an open sheet, since it goes through
  // list().
  void openAttachment(const std::string& name) {
    model::FileRef file;
    file.fileId = "f9";
    file.name = name;
    list().actions.openFile(file);
    harness.drain();
  }
  QTemporaryDir folder;
};

TEST_F(ThreadViewPreviewTest, PreviewsAnAttachment) {
  auto sheet = open();
  // The slash in the name must not create a subfolder: it becomes an underscore, and the file lies
  // flat as notes_today.txt.
  openAttachment("notes/today.txt");
  ASSERT_NE(sheet->preview(), nullptr);
  // Taken before the preview is closed, because closing it also removes the file, which is checked
  // through this path.
  const QString path = sheet->preview()->filePath();
  EXPECT_EQ(QFileInfo(path).fileName(), QStringLiteral("notes_today.txt"));
  sheet->preview()->reject();
  EXPECT_FALSE(QFileInfo::exists(path));
}

// The click that opens an attachment leaves the focus on the list, which takes no typing: once the
// preview closes, the keys are the reply field's again.
TEST_F(ThreadViewPreviewTest, AClosedPreviewGivesTheKeyboardBackToTheReplyField) {
  auto sheet = open();
  sheet->show();
  // A button stands in for the message list, as something in the sheet that can hold the focus
  // while the attachment opens.
  auto* messages = new QPushButton(QStringLiteral("Messages"), sheet.get());
  messages->show();
  messages->setFocus();
  openAttachment("a.txt");
  ASSERT_NE(sheet->preview(), nullptr);
  sheet->preview()->reject();
  // QWidget::focusWidget() gives the sheet's own last focused child whether or not its window is
  // active, so there's no waiting for activation here.
  EXPECT_EQ(sheet->focusWidget(), sheet->composer());
}

TEST_F(ThreadViewPreviewTest, StaysSilentAndShowsNothingWhenTheDownloadOrTheWriteFails) {
  auto sheet = open();
  // First case: the download itself is refused, so there are no bytes to write.
  harness.model->fileFailure = model::Failure{model::Failure::Kind::refused, "The file is gone.", 404, {}};
  openAttachment("a.txt");
  EXPECT_EQ(sheet->preview(), nullptr);

  harness.model->fileFailure.reset();
  // Second case: the download works again, but the preview folder already exists and others may
  // read and enter it (0705). The write is refused, and the sheet stays as quiet as before.
  ASSERT_TRUE(QDir().mkdir(harness.previewBase, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                    QFile::ReadOther | QFile::ExeOther));
  openAttachment("a.txt");
  // Two recorded calls show that both attempts reached the model, so the missing preview comes
  // from the failures and not from an action that did nothing.
  EXPECT_EQ(harness.model->calls, (std::vector<std::string>{"openFile r1 f9", "openFile r1 f9"}));
  EXPECT_EQ(sheet->preview(), nullptr);  // no preview after a failed write
  EXPECT_TRUE(harness.model->errors.empty());
}

// Runs once for each of the screenshot appearances, which arrive as the parameter.
class ThreadViewScreenshot : public ::testing::TestWithParam<look::Appearance> {};

TEST_P(ThreadViewScreenshot, RendersTheSheet) {
  ConversationHarness harness;
  harness.model->rooms.push_back(conversationRoom("r1"));
  // A fixed instant, shown in UTC further down, keeps the times in the picture the same on any day
  // and in any time zone.
  const model::Instant at = model::Instant{} + std::chrono::seconds{1714554000};
  model::Line root = testing::historyTextLine(1, "ann", "Shall we move the review to Thursday?", at);
  model::Line first = testing::historyTextLine(2, "bob", "Thursday works for me.", at + std::chrono::minutes(3));
  model::Line second =
      testing::historyTextLine(3, "me", "Same here, I'll send the invite.", at + std::chrono::minutes(5));
  // The loop takes addresses because a list of values would hold constant copies, and the thread
  // root has to be set on `first` and `second` themselves before they go into the log.
  for (model::Line* reply : {&first, &second}) {
    model::Payload payload = *reply->payload;
    payload.threadRoot = root.msgId;
    reply->payload = payload;
  }
  model::RoomLog log;
  for (const model::Line& line : {root, first, second}) log.insert(line);
  harness.model->logs["r1"] = log;

  // The sheet around the real history list, over a fixture of named people.
  auto people = std::make_shared<testing::FixtureHistoryModel>();
  people->loaded[root.msgId] = root;
  // Declared before the sheet, so it's destroyed after it: the history context keeps only a
  // pointer to it.
  ReplyChannel replies;
  MessageListContext history{.model = people,
                             .components = {harness.components, &harness.main, &harness.currentAppearance}};
  history.replies = &replies;
  history.zone = QTimeZone::utc();
  ConversationContext context = harness.context(GetParam());
  // The context is moved into the factory, so all its fields have to be set above this line.
  context.history = messageListFactory(std::move(history));

  ThreadView sheet(context, "r1", root.msgId);
  testing::applyAppearance(sheet, GetParam());
  const QImage shot = testing::saveScreenshot(sheet, QStringLiteral("conversation"), QStringLiteral("thread-sheet"),
                                              GetParam(), QSize(560, 640));
  EXPECT_FALSE(shot.isNull());
}

INSTANTIATE_TEST_SUITE_P(Appearances, ThreadViewScreenshot, ::testing::ValuesIn(testing::kScreenshotAppearances));

}  // namespace
}  // namespace corvane::app::desktop
