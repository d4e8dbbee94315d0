// The conversation view over a recording history list: the start order, following the last line,
// the "Newest messages" button, the older-history trigger, the top item and the row actions.
#include <gtest/gtest.h>

#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <set>

#include "app/async/tests/TestSupport.h"
#include "app/desktop/components/EmojiPickerView.h"
#include "app/desktop/conversation/NewestButton.h"
#include "app/desktop/conversation/RoomHead.h"
#include "app/desktop/conversation/RoomView.h"
#include "app/desktop/conversation/RoomWelcome.h"
#include "app/desktop/conversation/ThreadView.h"
#include "app/desktop/conversation/TypingRow.h"
#include "app/desktop/conversation/tests/ConversationScenario.h"
#include "app/desktop/conversation/tests/ConversationScreenFakes.h"
#include "app/desktop/testing/OffscreenWidgets.h"
#include "app/desktop/testing/RecordingNavigator.h"

namespace corvane::app::desktop {
namespace {

using testing::ConversationHarness;
using testing::conversationLine;
using testing::conversationRoom;
using testing::pendingConversationLine;
using testing::RecordingHistoryList;

class RoomViewScreenTest : public ::testing::Test {
 protected:
  // r1: Ann's lines 9 and 10, read up to 10 of 14.
  RoomViewScreenTest() { testing::fillFromScenario(harness, testing::loadScreenScenario("unread-group")); }

  std::unique_ptr<RoomView> open() {
    auto view = std::make_unique<RoomView>(harness.context(), "r1");
    view->resize(700, 600);
    harness.drain();
    return view;
  }
  RecordingHistoryList& list() { return *harness.lists.back(); }
  // The room's screen shown in `window` under a button that stands for whatever else the keyboard
  // may be on (a reaction chip, the message list); returns the screen.
  RoomView* openBelow(QWidget& window, QPushButton*& other, const QString& otherName) {
    auto* column = new QVBoxLayout(&window);
    other = new QPushButton(otherName, &window);
    column->addWidget(other);
    auto* view = new RoomView(harness.context(), "r1", &window);
    column->addWidget(view);
    harness.drain();
    window.show();
    return view;
  }
  // A line from someone else lands in the log.
  void arrive(std::uint64_t seq, const std::string& user) {
    harness.model->logs["r1"].insert(conversationLine(seq, user, "m" + std::to_string(seq)));
    harness.model->tell(model::AppField::logs);
  }
  std::size_t countCalls(const std::string& call) const {
    return static_cast<std::size_t>(std::count(harness.model->calls.begin(), harness.model->calls.end(), call));
  }

  ConversationHarness harness;
};

TEST_F(RoomViewScreenTest, OpensTheRoomThenMarksItReadThenLoadsMissingMembers) {
  harness.model->holdOpening = true;
  harness.model->memberLists.clear();
  RoomView view(harness.context(), "r1");
  harness.drain();
  // The header asks for the missing members on its own; the view waits for the room to be up to date.
  EXPECT_EQ(harness.model->calls, (std::vector<std::string>{"loadMembers r1", "openRoom r1"}));
  harness.model->finishOpening();
  harness.drain();
  EXPECT_EQ(harness.model->calls,
            (std::vector<std::string>{"loadMembers r1", "openRoom r1", "markRead r1", "loadMembers r1"}));
}

// A room that could not be read, or whose members could not be, goes on quietly: the read mark and
// the members are still asked for, and the banner stays empty.
TEST_F(RoomViewScreenTest, AFailedOpeningOrMemberListIsQuiet) {
  harness.model->memberLists.clear();
  harness.model->refusal = model::Failure{model::Failure::Kind::transport, "The service can't be reached.", {}, {}};
  RoomView view(harness.context(), "r1");
  harness.drain();
  EXPECT_EQ(countCalls("openRoom r1"), 1u);
  EXPECT_EQ(countCalls("markRead r1"), 1u);
  EXPECT_EQ(countCalls("loadMembers r1"), 2u);
  EXPECT_TRUE(harness.model->errors.empty());
}

TEST_F(RoomViewScreenTest, LoadsNoMembersWhenTheyAreThere) {
  auto view = open();
  EXPECT_EQ(harness.model->calls, (std::vector<std::string>{"openRoom r1", "markRead r1"}));
}

TEST_F(RoomViewScreenTest, KeepsTheReadMarkOfItsOpening) {
  auto view = open();
  EXPECT_EQ(view->firstUnread(), 10u);
  EXPECT_EQ(list().last().firstUnread, 10u);
  // Read marks move readSeq while the view lives: the divider stays.
  harness.model->rooms[0].readSeq = 14;
  harness.model->tell(model::AppField::rooms);
  EXPECT_EQ(list().last().firstUnread, 10u);

  harness.model->rooms[0].readSeq = 14;
  auto again = std::make_unique<RoomView>(harness.context(), "r1");
  EXPECT_EQ(again->firstUnread(), std::nullopt);
  EXPECT_EQ(harness.lists.back()->last().firstUnread, std::nullopt);
}

// A change of people redraws the lines only when the conversation shows one of them; presence
// is the header's alone.
TEST_F(RoomViewScreenTest, APersonsChangeRedrawsTheLinesOnlyWhenTheyShowThem) {
  model::Line reacted = conversationLine(11, "ann", "m11");
  reacted.reactions["👍"] = {"cy"};
  harness.model->logs["r1"].insert(reacted);
  auto view = open();
  struct Step {
    const char* name;
    std::set<std::string> people;
    std::set<std::string> presence;
    std::size_t redraws;
  };
  const std::vector<Step> steps{
      {"a sender", {"ann"}, {}, 1},
      {"a reactor", {"cy"}, {}, 1},
      {"the user", {"me"}, {}, 1},
      {"someone it does not show", {"zed"}, {}, 0},
      {"a sender's presence", {}, {"ann"}, 0},
  };
  for (const Step& step : steps) {
    const std::size_t before = list().inputs.size();
    if (!step.people.empty()) emit harness.facts->peopleChanged(step.people);
    if (!step.presence.empty()) emit harness.facts->presenceChanged(step.presence);
    EXPECT_EQ(list().inputs.size() - before, step.redraws) << step.name;
  }
}

TEST_F(RoomViewScreenTest, ShowsTopLevelLinesThenTheOutboxWithoutThreadReplies) {
  harness.model->rooms[0].type = model::RoomType::dm;
  harness.model->logs["r1"].insert(conversationLine(11, "ann", "m11", "m9"));  // a reply in m9's thread
  harness.model->outboxes["r1"] = {pendingConversationLine("me", "p1"), pendingConversationLine("me", "p2", "m9")};
  auto view = open();
  EXPECT_EQ(list().lastIds(), (std::vector<std::string>{"m9", "m10", "out-p1"}));
  EXPECT_TRUE(list().last().isDM);
  EXPECT_FALSE(list().last().inThread);
  EXPECT_FALSE(list().last().before);
  EXPECT_EQ(list().room, "r1");
}

TEST_F(RoomViewScreenTest, ANewLastLineScrollsOnlyAtTheEndOrWhenItIsOnesOwnAndAlwaysMarksRead) {
  auto view = open();
  // The first display neither scrolls nor marks read (the start task's mark is the only one).
  EXPECT_TRUE(list().calls.empty());
  EXPECT_EQ(countCalls("markRead r1"), 1u);

  arrive(11, "ann");  // at the end: it glides there on the button's spring
  EXPECT_EQ(list().calls, (std::vector<std::string>{"glideToEnd"}));
  EXPECT_EQ(countCalls("markRead r1"), 2u);

  list().moveBottom(false);
  arrive(12, "ann");  // scrolled up: the history stays, the room is still marked read
  EXPECT_EQ(list().calls.size(), 1u);
  EXPECT_EQ(countCalls("markRead r1"), 3u);
  EXPECT_FALSE(view->newestButton()->isHidden());

  // One's own pending line glides to the end from anywhere.
  harness.model->outboxes["r1"] = {pendingConversationLine("me", "p1")};
  harness.model->tell(model::AppField::outbox);
  EXPECT_EQ(list().calls, (std::vector<std::string>{"glideToEnd", "glideToEnd"}));
  EXPECT_EQ(countCalls("markRead r1"), 4u);

  // Lines from others behind one's pending line change nothing.
  arrive(13, "ann");
  EXPECT_EQ(list().calls.size(), 2u);
  EXPECT_EQ(countCalls("markRead r1"), 4u);
  EXPECT_EQ(list().lastIds().back(), "out-p1");

  // A redraw with the same last line (the room list changed) changes nothing either.
  harness.model->tell(model::AppField::rooms);
  EXPECT_EQ(countCalls("markRead r1"), 4u);
}

TEST_F(RoomViewScreenTest, NewestMessagesShowsOnlyAwayFromTheEndAndMarksNothing) {
  auto view = open();
  QToolButton* newest = testing::widgetNamed<QToolButton>(view.get(), QStringLiteral("Newest messages"));
  ASSERT_NE(newest, nullptr);
  view->show();
  EXPECT_FALSE(newest->isVisible());
  list().moveBottom(false);
  EXPECT_TRUE(newest->isVisible());
  EXPECT_FALSE(view->atBottom());
  const std::size_t marks = countCalls("markRead r1");
  QTest::mouseClick(newest, Qt::LeftButton);
  EXPECT_EQ(list().calls, (std::vector<std::string>{"glideToEnd"}));
  EXPECT_EQ(countCalls("markRead r1"), marks);
  list().moveBottom(true);
  EXPECT_FALSE(newest->isVisible());
}

TEST_F(RoomViewScreenTest, NewestMessagesGrowsFromNothingAndFadesInAndOut) {
  harness.animated = true;
  auto view = open();
  view->show();
  NewestButton* newest = view->newestButton();
  ASSERT_NE(newest, nullptr);
  QVariantAnimation* motion = newest->presenceAnimation();
  list().moveBottom(false);
  EXPECT_TRUE(newest->isVisible());
  ASSERT_EQ(motion->state(), QAbstractAnimation::Running);
  // Stepped by hand: the entrance starts from next to nothing, not from a smaller button.
  motion->setCurrentTime(0);
  EXPECT_EQ(newest->presence(), 0);
  EXPECT_NEAR(newest->scale(), 0.00001, 1e-9);
  motion->setCurrentTime(motion->duration() / 2);
  EXPECT_GT(newest->presence(), 0.2);
  EXPECT_LT(newest->presence(), 0.8);
  EXPECT_GT(newest->scale(), 0.2);
  EXPECT_LT(newest->scale(), 0.8);
  motion->setCurrentTime(motion->duration());
  EXPECT_EQ(motion->state(), QAbstractAnimation::Stopped);
  EXPECT_EQ(newest->presence(), 1);
  EXPECT_EQ(newest->scale(), 1);

  list().moveBottom(true);
  EXPECT_TRUE(newest->isVisible()) << "it fades out before it hides";
  motion->setCurrentTime(motion->duration() / 2);
  EXPECT_TRUE(newest->isVisible());
  EXPECT_LT(newest->scale(), 0.8);
  motion->setCurrentTime(motion->duration());
  EXPECT_EQ(newest->presence(), 0);
  EXPECT_FALSE(newest->isVisible());
}

TEST(NewestButtonLook, ItsCircleCastsAFifteenPercentBlackShadowOfRadiusSixTwoPointsDown) {
  const SurfaceShadow& shadow = NewestButton::shadow();
  EXPECT_EQ(shadow.color.rgb() & 0xFFFFFFu, 0u) << "black";
  EXPECT_NEAR(shadow.color.alphaF(), 0.15, 0.005);
  EXPECT_EQ(shadow.blur, 6);
  EXPECT_EQ(shadow.offset, QPointF(0, 2));
}

TEST_F(RoomViewScreenTest, OlderHistoryLoadsWhenTheFirstItemShowsWhileMoreExists) {
  auto view = open();
  list().showFirstItem();
  harness.drain();
  EXPECT_EQ(countCalls("loadOlder r1"), 0u);  // no more history: nothing to load
  ASSERT_NE(view->welcomeCard(), nullptr);
  EXPECT_EQ(list().last().lead, HistoryLead::widget);
  EXPECT_EQ(view->welcomeCard()->parentWidget(), &list());  // an item of the history, not above it

  harness.model->logs["r1"].more = true;
  harness.model->tell(model::AppField::logs);
  EXPECT_EQ(view->welcomeCard(), nullptr);  // the spinner takes the card's place
  EXPECT_EQ(list().last().lead, HistoryLead::spinner);
  list().showFirstItem();
  list().showFirstItem();
  harness.drain();
  EXPECT_EQ(countCalls("loadOlder r1"), 2u);
  // Lines merged in above leave the view where it is: the last line did not change.
  harness.model->logs["r1"].insert(conversationLine(3, "ann", "m3"));
  harness.model->logs["r1"].more = false;
  harness.model->tell(model::AppField::logs);
  EXPECT_TRUE(list().calls.empty());
  EXPECT_EQ(countCalls("markRead r1"), 1u);
  ASSERT_NE(view->welcomeCard(), nullptr);
}

TEST_F(RoomViewScreenTest, AnUnknownRoomHasNoWelcomeCardAndStillShowsItsHistory) {
  harness.model->rooms.clear();
  harness.model->logs.erase("r1");
  auto view = open();
  EXPECT_EQ(view->welcomeCard(), nullptr);
  EXPECT_EQ(list().last().lead, HistoryLead::none);
  EXPECT_FALSE(view->head()->showsRoom());
  EXPECT_TRUE(list().last().lines.empty());
  EXPECT_FALSE(list().last().isDM);
  EXPECT_EQ(view->firstUnread(), std::nullopt);
  ASSERT_EQ(harness.composers.size(), 1u);
  EXPECT_EQ(harness.composers[0].room, "r1");
  EXPECT_FALSE(harness.composers[0].threadRoot);
}

TEST_F(RoomViewScreenTest, AWelcomeCardWithoutALog) {
  harness.model->logs.erase("r1");
  harness.facts->roomTitles["r1"] = "Design";
  auto view = open();
  ASSERT_NE(view->welcomeCard(), nullptr);
  EXPECT_EQ(view->welcomeCard()->texts().front(), QStringLiteral("Design"));
  ASSERT_NE(view->typingRow(), nullptr);
}

TEST_F(RoomViewScreenTest, TheTypingRowFollowsTheModel) {
  auto view = open();
  EXPECT_TRUE(view->typingRow()->currentTypers().empty());
  harness.model->typingMarks["r1"] = {{"ann", kit::MonotonicInstant{} + std::chrono::hours(1000) - std::chrono::seconds(2)},
                                      {"me", kit::MonotonicInstant{} + std::chrono::hours(1000)}};
  harness.model->tell(model::AppField::typing);
  EXPECT_EQ(view->typingRow()->currentTypers(), (std::vector<std::string>{"ann"}));
}

TEST_F(RoomViewScreenTest, RowActions) {
  auto view = open();
  const MessageActions& actions = list().actions;
  const model::Line line = harness.model->logs["r1"].lines().front();

  actions.react(line, "👍");
  harness.drain();
  EXPECT_EQ(countCalls("react r1 m9 👍"), 1u);
  EXPECT_TRUE(harness.model->errors.empty());

  // A refused reaction shows its sentence; a cancelled one nothing.
  harness.model->refusal = model::Failure{model::Failure::Kind::refused, "Not allowed here.", 403, {}};
  actions.react(line, "👍");
  harness.drain();
  harness.model->refusal = model::Failure::cancelled();
  actions.react(line, "👍");
  harness.drain();
  harness.model->refusal.reset();
  EXPECT_EQ(harness.model->errors, (std::vector<std::string>{"Not allowed here."}));

  actions.jump("m10");
  EXPECT_EQ(list().calls.back(), "scrollToMessage m10");

  actions.moreReactions(line);
  ASSERT_NE(view->emojiPicker(), nullptr);
  EXPECT_TRUE(view->emojiPicker()->windowModality() == Qt::WindowModal);
  view->emojiPicker()->reject();

  actions.openThread(line);
  ThreadView* thread = view->threadSheet();
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(thread->root(), "m9");
  EXPECT_TRUE(thread->windowModality() == Qt::WindowModal);
  EXPECT_TRUE(thread->isVisible());
}

TEST_F(RoomViewScreenTest, TheDetailsButtonOpensTheDetailsSheet) {
  ConversationContext context = harness.context();
  std::vector<std::string> asked;
  context.roomInfo = [&asked](const std::string& roomId, QWidget* parent) -> QDialog* {
    asked.push_back(roomId);
    return new QDialog(parent);
  };
  auto view = std::make_unique<RoomView>(context, "r1");
  view->resize(700, 600);
  harness.drain();
  view->show();
  QToolButton* details = testing::widgetNamed<QToolButton>(view.get(), QStringLiteral("Chat details"));
  ASSERT_NE(details, nullptr);
  QTest::mouseClick(details, Qt::LeftButton);
  ASSERT_NE(view->infoSheet(), nullptr);
  EXPECT_TRUE(view->infoSheet()->isVisible());
  EXPECT_TRUE(view->infoSheet()->windowModality() == Qt::WindowModal);
  EXPECT_GE(view->infoSheet()->minimumWidth(), 520);
  EXPECT_GE(view->infoSheet()->minimumHeight(), 620);
  EXPECT_EQ(asked, (std::vector<std::string>{"r1"}));
}

// In a window with a navigator the screen asks it for the room's details and threads; the window
// then opens them here through showInfo and showThread.
TEST_F(RoomViewScreenTest, WithANavigatorTheDetailsAndAThreadAreAskedOfIt) {
  testing::RecordingNavigator navigator;
  ConversationContext context = harness.context();
  context.navigator = &navigator;
  RoomView view(context, "r1");
  view.resize(700, 600);
  harness.drain();
  view.show();
  QToolButton* details = testing::widgetNamed<QToolButton>(&view, QStringLiteral("Chat details"));
  ASSERT_NE(details, nullptr);
  QTest::mouseClick(details, Qt::LeftButton);
  list().actions.openThread(harness.model->logs["r1"].lines().front());
  EXPECT_EQ(navigator.calls, (std::vector<std::string>{"sheet details r1", "thread r1 m9"}));
  EXPECT_EQ(view.infoSheet(), nullptr);
  EXPECT_EQ(view.threadSheet(), nullptr);
}

TEST_F(RoomViewScreenTest, TheComposerTakesTheFocusWhenTheRoomOpensAndOnlyThen) {
  QWidget window;
  auto* column = new QVBoxLayout(&window);
  auto* search = new QLineEdit(&window);
  column->addWidget(search);
  search->setFocus();
  auto* view = new RoomView(harness.context(), "r1", &window);
  column->addWidget(view);
  harness.drain();
  ASSERT_NE(view->composer(), nullptr);
  EXPECT_NE(window.focusWidget(), view->composer()) << "a room not yet on screen takes no focus";
  window.show();
  EXPECT_EQ(window.focusWidget(), view->composer());

  // Shown again later (the window restored, the detail column laid out anew), the view leaves the
  // focus where the person put it.
  search->setFocus();
  view->hide();
  view->show();
  EXPECT_EQ(window.focusWidget(), search);
}

TEST_F(RoomViewScreenTest, AReactionOrAClosedSheetGivesTheKeyboardBackToTheComposer) {
  QWidget window;
  QPushButton* chip = nullptr;
  RoomView* view = openBelow(window, chip, QStringLiteral("👍 1"));
  ASSERT_NE(view->composer(), nullptr);
  const model::Line line = harness.model->logs["r1"].lines().front();

  // A chip pressed, redrawn by the reaction: the composer, not the first widget of the window.
  chip->setFocus();
  list().actions.react(line, "👍");
  delete chip;
  harness.drain();
  EXPECT_EQ(window.focusWidget(), view->composer());

  // The reactions picker closed without a choice, and the thread sheet closed.
  view->composer()->clearFocus();
  list().actions.moreReactions(line);
  ASSERT_NE(view->emojiPicker(), nullptr);
  view->emojiPicker()->reject();
  EXPECT_EQ(window.focusWidget(), view->composer());
  view->showThread(line.msgId);
  ASSERT_NE(view->threadSheet(), nullptr);
  view->threadSheet()->reject();
  EXPECT_EQ(window.focusWidget(), view->composer());
}

class RoomViewPreviewTest : public RoomViewScreenTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.isValid());
    harness.previewBase = folder.path() + QStringLiteral("/previews");
    harness.model->fileBytes = {'h', 'e', 'l', 'l', 'o'};
  }
  FilePreviewDialog* openAttachment(RoomView& view, std::string name) {
    model::FileRef file;
    file.fileId = "f1";
    file.name = std::move(name);
    list().actions.openFile(file);
    harness.drain();
    return view.preview();
  }
  QTemporaryDir folder;
};

TEST_F(RoomViewPreviewTest, PreviewsTheFileInAPrivateFolderAndRemovesItOnClose) {
  auto view = open();
  FilePreviewDialog* preview = openAttachment(*view, "report/2024.pdf");
  ASSERT_NE(preview, nullptr);
  EXPECT_EQ(harness.model->calls.back(), "openFile r1 f1");
  const QString path = preview->filePath();
  EXPECT_EQ(QFileInfo(path).fileName(), QStringLiteral("report_2024.pdf"));
  EXPECT_TRUE(path.startsWith(harness.previewBase + QLatin1Char('/')));
  EXPECT_EQ(QFileInfo(path).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther), 0);
  EXPECT_EQ(preview->kind(), PreviewKind::text);
  EXPECT_TRUE(preview->windowModality() == Qt::WindowModal);
  preview->reject();
  EXPECT_FALSE(QFileInfo::exists(path));
  EXPECT_FALSE(QFileInfo::exists(QFileInfo(path).absolutePath()));
  EXPECT_TRUE(harness.model->errors.empty());

  FilePreviewDialog* dots = openAttachment(*view, "..");
  ASSERT_NE(dots, nullptr);
  EXPECT_EQ(QFileInfo(dots->filePath()).fileName(), QStringLiteral("attachment"));
}

// Opening an attachment is an action on a message: the click that opened it left the focus on the
// message list, which takes no typing, and once the preview closes the keys are the composer's.
TEST_F(RoomViewPreviewTest, AClosedPreviewGivesTheKeyboardBackToTheComposer) {
  QWidget window;
  QPushButton* messages = nullptr;
  RoomView* view = openBelow(window, messages, QStringLiteral("Messages"));
  ASSERT_NE(view->composer(), nullptr);
  messages->setFocus();
  FilePreviewDialog* preview = openAttachment(*view, "a.txt");
  ASSERT_NE(preview, nullptr);
  preview->reject();
  EXPECT_EQ(window.focusWidget(), view->composer());
}

TEST_F(RoomViewPreviewTest, ReportsAFailedDownloadAndShowsNoPreview) {
  auto view = open();
  harness.model->fileFailure = model::Failure{model::Failure::Kind::refused, "The file is gone.", 404, {}};
  EXPECT_EQ(openAttachment(*view, "a.txt"), nullptr);
  EXPECT_EQ(harness.model->errors, (std::vector<std::string>{"The file is gone."}));
}

TEST_F(RoomViewPreviewTest, ReportsAFailedWriteAndShowsNoPreview) {
  auto view = open();
  // A base that others may read is refused.
  ASSERT_TRUE(QDir().mkdir(harness.previewBase, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                    QFile::ReadOther | QFile::ExeOther));
  auto other = std::make_unique<RoomView>(harness.context(), "r1");
  harness.drain();
  model::FileRef file;
  file.fileId = "f1";
  file.name = "a.txt";
  harness.lists.back()->actions.openFile(file);
  harness.drain();
  EXPECT_EQ(other->preview(), nullptr);
  ASSERT_EQ(harness.model->errors.size(), 1u);
  EXPECT_EQ(harness.model->errors[0], "\u201Ca.txt\u201D couldn't be saved for the preview.");
}

}  // namespace
}  // namespace corvane::app::desktop

namespace corvane::app::desktop {
namespace {

class RoomViewScreenshot : public ::testing::TestWithParam<look::Appearance> {};

TEST_P(RoomViewScreenshot, RendersTheHeaderWelcomeCardAndNewestButton) {
  testing::ConversationHarness harness;
  model::RoomSummary room = testing::conversationRoom("r1", "channel");
  room.historyMode = "from-join";
  harness.model->rooms.push_back(room);
  harness.facts->roomTitles["r1"] = "launch";
  harness.model->memberLists["r1"] = {{"ann", "member"}, {"bob", "member"}, {"bot:ai", "member"}};
  harness.model->logs["r1"] = testing::logWithTopic("Everything about the launch");
  RoomView view(harness.context(GetParam()), "r1");
  harness.drain();
  harness.lists.back()->moveBottom(false);
  testing::applyAppearance(view, GetParam());
  const QImage shot = testing::saveScreenshot(view, QStringLiteral("conversation"), QStringLiteral("room-view"),
                                              GetParam(), QSize(720, 560));
  EXPECT_FALSE(shot.isNull());
}

INSTANTIATE_TEST_SUITE_P(Appearances, RoomViewScreenshot, ::testing::ValuesIn(testing::kScreenshotAppearances));

}  // namespace
}  // namespace corvane::app::desktop
