// The composer widget over a fake model: sending by Ctrl+Return and the send button, a refused send
// coming back, reply and edit requests, mention chips, drafts kept per room, the attach menu's
// photos and files, the emoji and GIF sheets, and screenshots of a reply with suggestions.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QLabel>
#include <QMimeData>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "app/async/ManualTimerSource.h"
#include "app/desktop/components/FocusRing.h"
#include "app/desktop/components/WrappingText.h"
#include "app/desktop/components/tests/FakeComponentModel.h"
#include "app/desktop/conversation/Composer.h"
#include "app/desktop/conversation/ComposerSendButton.h"
#include "app/desktop/testing/OffscreenWidgets.h"
#include "app/look/Palette.h"
#include "app/look/Utf8Text.h"

namespace corvane::app::desktop {
namespace {

using desktop::testing::widgetNamed;
using desktop::testing::widgetsNamed;

// The sentence of a refused send.
constexpr const char* kRefusal = "This message can't be sent.";

// What the composer asked of the model, and its scripted answers.
class FakeComposerModel final : public ComposerModel {
 public:
  // Shares the harness's facts instead of copying them, so a test that clears harness.facts->me or
  // adds a title changes what the composer reads through facts() from then on.
  explicit FakeComposerModel(std::shared_ptr<desktop::testing::FakeSignedInFacts> shared) : facts_(std::move(shared)) {}

  // Ready unless a test says otherwise; with link the composer keeps the text and sends nothing.
  bridge::KeysNeed keysState = bridge::KeysNeed::ready;
  // Holds the summaries alone; the titles are in the shared facts, which is why listRoom writes to
  // both.
  std::map<std::string, model::RoomSummary> listed;  // the room list, by id
  // Offered in this order once filtered by prefix, so the order of the chips can be checked
  // against it.
  std::vector<std::string> candidates;
  // Each prefix the composer asked about, an empty one included; no entry at all means the text
  // held no mention query.
  std::vector<std::string> prefixes;
  // One room id per typing signal. A thread's composer signals under its room's id, so the two
  // look alike here.
  std::vector<std::string> typed;
  // Filled before the refusal is decided, so a refused message is counted here too.
  std::vector<model::Payload> sent;
  bool refuseSends = false;  // sends and photo messages are refused with kRefusal
  // One photo message as it reached the model. The pictures are reduced to their number, since the
  // fake converter gives the same bytes for each.
  struct PhotoSend {
    std::string room;
    std::size_t count = 0;
    std::optional<std::string> text;
    std::optional<std::string> threadRoot;
  };
  std::vector<PhotoSend> photoSends;
  // Records attempts, so the upload that fails is listed with those that succeed.
  std::vector<std::string> uploads;  // "room name mime size"
  std::string failingUpload;         // the name whose upload fails
  // The sentences that showFailure let through, in order; the tests count them to see that a
  // failure is told once.
  std::vector<std::string> errors;
  // Keyed by draftKey, which takes user, room and thread root. The map belongs to the model, so
  // drafts outlive the composers of a test.
  std::map<std::string, std::string> drafts;

  // Puts the room in the room list under this title.
  void listRoom(const std::string& room, const std::string& title) {
    // Both writes are needed: room() answers from the list, while the title is looked up in the
    // shared facts.
    listed[room].roomId = room;
    facts_->roomTitles[room] = title;
  }

  const SignedInFacts& facts() const override { return *facts_; }
  bridge::KeysNeed keys() const override { return keysState; }
  // Null stands for a room that is not in the list. The pointer leads into a std::map, whose nodes
  // stay put when other rooms are added.
  const model::RoomSummary* room(const std::string& room) const override {
    const auto found = listed.find(room);
    return found == listed.end() ? nullptr : &found->second;
  }
  // The id doubles as the handle, so picking joan writes "@joan" and mentionsIn can find her again
  // by the same id.
  std::string mentionHandle(const std::string& id) const override { return id; }
  // A plain substring search over the known names. An id that begins another one would be found
  // inside it, so the ids in the fixture (ann, joan, jonas) must not be prefixes of each other.
  std::vector<std::string> mentionsIn(const std::string& text, const std::string&) const override {
    std::vector<std::string> found;
    for (const auto& [id, name] : facts_->names) {
      if (text.find("@" + id) != std::string::npos) found.push_back(id);
    }
    return found;
  }
  std::vector<std::string> mentionCandidates(const std::string&, const std::string& prefix) const override {
    // The interface makes this query const, yet the tests need a record of it. The cast is allowed
    // by the language because the fixture creates the model as a non-const object.
    const_cast<FakeComposerModel*>(this)->prefixes.push_back(prefix);
    std::vector<std::string> matching;
    for (const std::string& id : candidates) {
      // The empty prefix matches each candidate, so "a @" offers the whole list and the limit on
      // chips is left to the composer.
      if (id.starts_with(prefix)) matching.push_back(id);
    }
    return matching;
  }
  // Read when asked, handed over when the main executor runs: like a store read on the pool.
  async::Task<std::optional<std::string>> draft(std::string key) override {
    // This is an ordinary function, not a coroutine, so the lookup happens during the call. A
    // draft changed or erased afterwards does not alter the answer already on its way.
    const auto found = drafts.find(key);
    return readDraft(found == drafts.end() ? std::nullopt : std::optional<std::string>(found->second));
  }
  // The text is taken by value, so the coroutine's frame owns it, and being static the coroutine
  // holds no pointer to the model while it waits.
  static async::Task<std::optional<std::string>> readDraft(std::optional<std::string> text) { co_return text; }
  // No text erases the entry, whereas an empty string would be stored as one. A test that expects
  // storedDraft to be nullopt therefore fails if the composer keeps an empty draft.
  void keepDraft(const std::string& key, const std::optional<std::string>& text) override {
    if (text) {
      drafts[key] = *text;
    } else {
      drafts.erase(key);
    }
  }
  void typing(const std::string& room) override { typed.push_back(room); }
  async::Task<model::Done> send(std::string, model::Payload payload) override {
    // Recorded ahead of the refusal, so a test can look at the message that was turned down. The
    // room is ignored here.
    sent.push_back(std::move(payload));
    if (refuseSends) co_return std::unexpected(model::Failure{model::Failure::Kind::refused, kRefusal, {}, {}});
    co_return model::Done{};
  }
  async::Task<model::Done> sendPhotos(std::string room, std::vector<bridge::Bytes> photos,
                                      std::optional<std::string> text,
                                      std::optional<std::string> threadRoot) override {
    // The photos are counted and not moved from; room, text and thread root are handed on to the
    // record.
    photoSends.push_back({std::move(room), photos.size(), std::move(text), std::move(threadRoot)});
    if (refuseSends) co_return std::unexpected(model::Failure{model::Failure::Kind::refused, kRefusal, {}, {}});
    co_return model::Done{};
  }
  async::Task<model::Outcome<std::string>> uploadFile(std::string room, bridge::Bytes bytes, std::string name,
                                                      std::string mime) override {
    // Written before the failure check, which also makes the list's size a running number for the
    // file ids below.
    uploads.push_back(room + " " + name + " " + mime + " " + std::to_string(bytes.size()));
    // With failingUpload left empty, no file that has a name matches, so uploads succeed by
    // default.
    if (name == failingUpload) {
      co_return std::unexpected(model::Failure{model::Failure::Kind::refused, "The upload failed.", {}, {}});
    }
    model::FileRef file;
    // The current upload is already in the list, so the first file is f1. A failed upload uses up
    // its number too: if the second fails, the third is still f3.
    file.fileId = "f" + std::to_string(uploads.size());
    file.key = "k";
    file.sha256 = "s";
    file.name = name;
    file.size = static_cast<std::int64_t>(bytes.size());
    file.type = mime;
    // The reference is handed back as JSON text, the form in which the outcome type carries it,
    // not as a FileRef.
    co_return file.json();
  }
  // As the banner does: a cancellation shows nothing.
  void showFailure(const model::Failure& failure) override {
    if (failure.shown()) errors.push_back(failure.message);
  }

 private:
  std::shared_ptr<desktop::testing::FakeSignedInFacts> facts_;
};

// Builds just enough of a message for a reply or edit request: its id, author, text and thread
// root. The thread root decides whether the room's composer or the thread's takes a reply to it.
model::Line messageLine(const std::string& msgId, const std::string& user, const std::string& text,
                        std::optional<std::string> threadRoot = std::nullopt) {
  model::Line line;
  line.msgId = msgId;
  line.user = user;
  model::Payload payload;
  payload.kind = model::MessageKind::message;
  payload.text = text;
  payload.threadRoot = std::move(threadRoot);
  line.payload = payload;
  return line;
}

// Shared ground of the composer tests. The composers get the fake model, a scripted file picker, a
// clock moved by hand and an executor that runs when drained, so a test can look at the state
// before and after an answer arrives. The context's callbacks capture the fixture, so a composer
// must not outlive its test.
class ComposerWidgetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(settings.isValid());
    // Settings live in a temporary directory of this test, so nothing stored on the machine or by
    // another test can change the outcome.
    defaults = std::make_shared<kit::UserDefaults>(settings.path().toStdString());
    // storedDraft builds its keys with this same "me"; change both together. An empty id stands
    // for nobody signed in.
    harness.facts->me = "me";
    harness.facts->names = {{"ann", "Ann Lee"}, {"joan", "Joan Smith"}, {"jonas", "Jonas Berg"}};
  }
  // Runs what is still queued while the model, the channel and the clock exist. The composers
  // local to the test body are already destroyed by then.
  void TearDown() override { harness.drain(); }

  ComposerContext context() {
    // The pool is the main executor itself, so reading, converting and uploading wait in the same
    // queue as everything else and one drain carries them through in a repeatable order.
    ComposerContext made{.model = model, .components = harness.context(), .pool = harness.main, .timers = timers};
    made.replies = &replies;
    made.defaults = defaults;
    made.now = [this] { return clock; };
    // Answers at once, inside the call, with whatever pickAnswer holds at that moment. A test may
    // therefore set the answer after the composer is made; an empty list is a cancelled picker.
    made.pickFiles = [this](QWidget*, ComposerPick pick, std::function<void(const QStringList&)> chosen) {
      picks.push_back(pick);
      chosen(pickAnswer);
    };
    // A path without an entry counts as 3 bytes, the length of the "abc" that read returns, so the
    // size asked beforehand agrees with the bytes uploaded.
    made.files.size = [this](const QString& path) -> std::optional<std::int64_t> {
      const auto found = sizes.find(path);
      return found == sizes.end() ? std::optional<std::int64_t>(3) : std::optional<std::int64_t>(found->second);
    };
    made.files.read = [this](const QString& path) -> std::optional<QByteArray> {
      // Guards the order the composer must keep: ask the size first, read after. A file of exactly
      // kMaxImportedFileBytes may be read; one byte more fails the test.
      if (sizes.contains(path) && sizes.at(path) > kMaxImportedFileBytes) {
        ADD_FAILURE() << "a file over the cap was read: " << path.toStdString();
      }
      reads.push_back(path);
      // The content is the same three bytes whatever size was claimed, so a file at the cap costs
      // no memory here.
      return QByteArray("abc");
    };
    made.files.photo = [this](const QString& path) -> std::optional<QByteArray> {
      // No value means that the picture cannot be converted. The set is empty at first, so photos
      // fail to convert until a test names them.
      if (!convertible.contains(path)) return std::nullopt;
      return QByteArray("jpeg");
    };
    return made;
  }
  // Makes a composer that has settled. Tests that need to see it before the kept draft arrives
  // construct Composer directly, because the drain here would hide that moment.
  std::unique_ptr<Composer> make(const std::string& room, std::optional<std::string> threadRoot = std::nullopt) {
    auto composer = std::make_unique<Composer>(context(), room, std::move(threadRoot));
    // The composer is sized but not shown, so tests that ask isVisible or look at focus drawing
    // must call show themselves.
    composer->resize(560, composer->sizeHint().height());
    harness.drain();  // the kept draft arrives
    return composer;
  }
  // Replaces the whole text and does not pass through paste, so it can put more than 20,000 units
  // into the field, which a paste would cut.
  static void type(Composer& composer, const QString& text) { composer.field()->setPlainText(text); }
  std::optional<std::string> storedDraft(const std::string& room, std::optional<std::string> threadRoot = {}) const {
    const auto found = model->drafts.find(draftKey("me", room, threadRoot));
    return found == model->drafts.end() ? std::nullopt : std::optional<std::string>(found->second);
  }
  // Finds a control by its current name. The send button changes its name with the state (Send,
  // Send as urgent, Save), so tests look it up again instead of keeping the pointer.
  static QToolButton* button(Composer& composer, const QString& name) {
    return widgetNamed<QToolButton>(&composer, name);
  }
  static void chooseFromAttachMenu(Composer& composer, const QString& entry) {
    QToolButton* attach = button(composer, QStringLiteral("Attach"));
    // A failed ASSERT leaves this helper but not the test that called it, which goes on with
    // nothing chosen.
    ASSERT_TRUE(attach && attach->menu());
    for (QAction* action : attach->menu()->actions()) {
      if (action->text() == entry) {
        // Triggers the action without opening the menu, so no popup has to be shown or closed.
        action->trigger();
        return;
      }
    }
    ADD_FAILURE() << "no menu entry " << entry.toStdString();
  }
  QStringList chipNames(Composer& composer) const {
    QStringList found;
    // Counts each QPushButton inside the composer as a chip; its other controls are found as
    // QToolButton. A new QPushButton anywhere in the composer would show up in these lists.
    for (auto* chip : composer.findChildren<QPushButton*>()) found.append(chip->accessibleName());
    return found;
  }

  // Declared before the model, whose initializer reads harness.facts; members are built in the
  // order of declaration.
  desktop::testing::ComponentHarness harness;
  std::shared_ptr<FakeComposerModel> model = std::make_shared<FakeComposerModel>(harness.facts);
  QTemporaryDir settings;
  // Created in SetUp because it needs the directory's path. Composers already made keep the object
  // they were given when a test replaces it.
  std::shared_ptr<kit::UserDefaults> defaults;
  // One channel for all composers of a test: a posted request reaches each of them, and each
  // decides whether it is meant.
  ReplyChannel replies;
  // Moved by hand, so no timer goes off merely because a test runs slowly.
  async::ManualTimerSource timers;
  // Starts 438,000 hours after the zero instant and stands still until a test adds to it, so
  // intervals are exact to the millisecond.
  kit::MonotonicInstant clock = kit::MonotonicInstant{} + std::chrono::hours(24 * 365 * 50);
  std::vector<ComposerPick> picks;
  QStringList pickAnswer;
  // Claimed sizes by path, for files that should seem larger than the bytes they deliver.
  std::map<QString, std::int64_t> sizes;
  // The paths actually read, in order; a file turned down for its size must be missing here.
  QStringList reads;
  std::set<QString> convertible;
};

// The button and the shortcut must agree: where Send is disabled, Ctrl+Return does nothing, not
// even add a line. What is sent is trimmed at both ends but keeps its inner line break, so "
// hello\nworld \n" goes out as "hello\nworld".
TEST_F(ComposerWidgetTest, CtrlReturnSendsOnlyWhileSendingIsAllowed) {
  struct Case {
    const char* name;
    QString draft;
    bridge::KeysNeed keys;
    bool sends;
  };
  const Case cases[] = {
      {"white space only", QStringLiteral("  \n  "), bridge::KeysNeed::ready, false},
      {"keys still to link", QStringLiteral("hello"), bridge::KeysNeed::link, false},
      {"trimmed text", QStringLiteral("  hello\nworld \n"), bridge::KeysNeed::ready, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The model lives through the loop. Its record has to be emptied for each case, and a draft
    // left by one case may be loaded by the next make before type replaces it.
    model->sent.clear();
    model->keysState = c.keys;
    auto composer = make("r1");
    type(*composer, c.draft);
    EXPECT_EQ(button(*composer, QStringLiteral("Send"))->isEnabled(), c.sends);
    QTest::keyClick(composer->field(), Qt::Key_Return, Qt::ControlModifier);
    harness.drain();
    if (c.sends) {
      ASSERT_EQ(model->sent.size(), 1u);
      EXPECT_EQ(model->sent[0].text, "hello\nworld");
      EXPECT_EQ(composer->field()->toPlainText(), QString());
      // Sending also removes the kept draft; otherwise the next composer of the room would bring
      // back a message already sent.
      EXPECT_EQ(storedDraft("r1"), std::nullopt);
    } else {
      EXPECT_TRUE(model->sent.empty());
      // Inert: no new line either.
      EXPECT_EQ(composer->field()->toPlainText(), c.draft);
    }
  }
}

// A message's text is at most 20,000 UTF-16 code units once trimmed; past that the composer does
// not send and says by how much, instead of the service refusing it after the fact.
TEST_F(ComposerWidgetTest, ATextLongerThanAMessageIsNotSentAndSaysByHowMuch) {
  // This character lies above U+FFFF and takes two UTF-16 units in a QString. So 10,000 of them
  // are exactly 20,000 units, and 10,001 are 20,002, which is why that note says 2 and not 1.
  const QString rocket = QString::fromUtf8("\U0001F680");
  struct Case {
    const char* name;
    QString draft;
    bool sends;
    QString note;
  };
  // The limit counts the trimmed text: two spaces, 20,000 letters and two line breaks are 20,004
  // units in the field but still go out. The excess is counted the same way, 25,000 letters being
  // 5,000 over.
  const Case cases[] = {
      {"at the limit", QString(20'000, u'a'), true, {}},
      {"at the limit between white space", QStringLiteral("  ") + QString(20'000, u'a') + QStringLiteral("\n\n"), true,
       {}},
      {"one over", QString(20'001, u'a'), false, tooLongNote(1)},
      {"10,000 characters above U+FFFF", rocket.repeated(10'000), true, {}},
      {"10,001 characters above U+FFFF", rocket.repeated(10'001), false, tooLongNote(2)},
      {"25 KB", QString(25'000, u'a'), false, tooLongNote(5'000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model->sent.clear();
    auto composer = make("r1");
    // Needed for the isVisible check below, which is false for any child of a window that was not
    // shown.
    composer->show();
    type(*composer, c.draft);
    EXPECT_EQ(button(*composer, QStringLiteral("Send"))->isEnabled(), c.sends);
    EXPECT_EQ(composer->lengthNote(), c.note);
    if (!c.note.isEmpty()) {
      QLabel* note = widgetNamed<QLabel>(composer.get(), c.note);
      ASSERT_NE(note, nullptr);
      EXPECT_TRUE(note->isVisible());
      // As plain text the label shows the sentence literally, without Qt testing it for markup.
      EXPECT_EQ(note->textFormat(), Qt::PlainText);
    }
    QTest::keyClick(composer->field(), Qt::Key_Return, Qt::ControlModifier);
    harness.drain();
    EXPECT_EQ(model->sent.size(), c.sends ? 1U : 0U);
    // A text that is not sent stays whole in the field.
    if (!c.sends) {
      EXPECT_EQ(composer->field()->toPlainText(), c.draft);
    }
  }
  // Pins the wording for both numbers: thousands are grouped by a comma, and a single character
  // takes the singular.
  EXPECT_EQ(tooLongNote(5'000),
            "This message is 5,000 characters too long to send: a message holds at most 20,000 characters.");
  EXPECT_EQ(tooLongNote(1),
            "This message is 1 character too long to send: a message holds at most 20,000 characters.");
}

// A paste or a drop takes only the room the limit leaves, cut between characters, and says so;
// one that fits goes in whole and says nothing.
TEST_F(ComposerWidgetTest, APasteIsCutToTheRoomTheLimitLeavesAndSaysSo) {
  const QString rocket = QString::fromUtf8("\U0001F680");
  struct Case {
    const char* name;
    QString before;
    bool selectAll;
    QString pasted;
    QString after;
    bool cut;
  };
  // With one place left, the two-unit rocket does not fit, and the "b" after it is dropped as well
  // although it would: the paste keeps an unbroken beginning and never skips ahead. With two
  // places left the rocket goes in and the "b" is lost. Selected text counts as free room, so a
  // full field can be replaced by another 20,000 units.
  const Case cases[] = {
      {"10 MB into an empty field", {}, false, QString(10 * 1024 * 1024, u'x'), QString(20'000, u'x'), true},
      {"one place left, a character of two", QString(19'999, u'a'), false, rocket + QStringLiteral("b"),
       QString(19'999, u'a'), true},
      {"two places left", QString(19'998, u'a'), false, rocket + QStringLiteral("b"), QString(19'998, u'a') + rocket,
       true},
      {"fits exactly", QString(19'990, u'a'), false, QString(10, u'b'), QString(19'990, u'a') + QString(10, u'b'),
       false},
      {"the selection's room counts", QString(20'000, u'a'), true, QString(20'000, u'b'), QString(20'000, u'b'),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto composer = make("r1");
    composer->show();
    type(*composer, c.before);
    // The expected texts have the pasted part last, so the caret must stand at the end before
    // pasting.
    composer->field()->moveCursor(QTextCursor::End);
    if (c.selectAll) composer->field()->selectAll();
    // The clipboard takes ownership of the object in setMimeData, so each case needs a new one and
    // nothing here deletes it.
    auto* mime = new QMimeData;
    mime->setText(c.pasted);
    QGuiApplication::clipboard()->setMimeData(mime);
    composer->field()->paste();
    // The lengths are compared as well, because a failure then prints two short numbers beside two
    // very long texts.
    EXPECT_EQ(composer->field()->toPlainText().size(), c.after.size());
    EXPECT_EQ(composer->field()->toPlainText(), c.after);
    EXPECT_EQ(composer->lengthNote(), c.cut ? QString::fromUtf8(kPasteCutNote) : QString());
    // The composer's state holds the draft as UTF-8. It must match the field after a cut, or a
    // later send would use text the user does not see.
    EXPECT_EQ(look::utf8Text(composer->state().draft()), c.after);
    if (c.cut) {
      ASSERT_NE(widgetNamed<QLabel>(composer.get(), QString::fromUtf8(kPasteCutNote)), nullptr);
      // The next edit takes the sentence away.
      QTest::keyClick(composer->field(), Qt::Key_Backspace);
      // Covers the note alone; the field has just been shortened by the backspace and is within
      // the limit.
      EXPECT_EQ(composer->lengthNote(), QString());
    }
  }
}

// The sentence about a cut paste goes with the text it spoke of.
TEST_F(ComposerWidgetTest, TheCutPastesSentenceGoesWhenItsTextIsSent) {
  model->sent.clear();
  auto composer = make("r1");
  composer->show();
  auto* mime = new QMimeData;
  // 5,000 over the limit, so the paste is cut to 20,000 units. That remainder is exactly at the
  // limit and can be sent, which the rest of the test relies on.
  mime->setText(QString(25'000, u'x'));
  QGuiApplication::clipboard()->setMimeData(mime);
  composer->field()->paste();
  ASSERT_EQ(composer->lengthNote(), QString::fromUtf8(kPasteCutNote));
  QTest::keyClick(composer->field(), Qt::Key_Return, Qt::ControlModifier);
  harness.drain();
  ASSERT_EQ(model->sent.size(), 1u);
  EXPECT_EQ(composer->field()->toPlainText(), QString());
  EXPECT_EQ(composer->lengthNote(), QString());
  // The label itself must no longer carry the sentence; an empty lengthNote alone would not show
  // that the widget was updated.
  EXPECT_TRUE(desktop::testing::widgetsNamed<QLabel>(composer.get(), QString::fromUtf8(kPasteCutNote)).isEmpty());
}

TEST_F(ComposerWidgetTest, FocusGivenToTheComposerLandsInItsField) {
  auto composer = make("r1");
  composer->show();
  composer->setFocus();
  // Asks the composer and not the application: QWidget::focusWidget names the child that last took
  // the focus even when the window is not active.
  EXPECT_EQ(composer->focusWidget(), composer->field());
}

// Reached by the keyboard, the field is ringed whole: the ring goes round its rounded box, inside
// the composer, never cut by the box's own edges.
TEST_F(ComposerWidgetTest, TheKeyboardsRingGoesRoundTheWholeFieldBox) {
  installFocusRing();
  // Declared before the composer on purpose of lifetime: locals are destroyed in reverse, so the
  // composer goes first and detaches from its parent. The other way round the window would delete
  // its child and the unique_ptr would delete it again.
  QWidget window;
  auto* before = new QPushButton(QStringLiteral("Before"), &window);
  auto composer = make("r1");
  composer->setParent(&window);
  composer->move(0, 40);
  window.resize(600, 40 + composer->height());
  window.show();
  // The application has a focus widget only while one of its windows is active, so the window is
  // activated and waited for before the focus moves.
  QApplication::setActiveWindow(&window);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  before->setFocus();
  // The reason passed is that of the Tab key; it is what marks this focus as reached by the
  // keyboard.
  composer->field()->setFocus(Qt::TabFocusReason);
  ASSERT_EQ(QApplication::focusWidget(), composer->field());
  QWidget* box = composer->field()->parentWidget();
  FocusRingFrame* ring = nullptr;
  // Hidden frames may exist beside the one in use, so the search goes by visibility.
  for (FocusRingFrame* frame : window.findChildren<FocusRingFrame*>()) {
    if (frame->isVisible()) ring = frame;
  }
  ASSERT_NE(ring, nullptr);
  EXPECT_EQ(ring->target(), box);
  // Ring and box must share a parent: their geometries are then in the same coordinates, which the
  // next comparison needs. A parent also clips its children, so the ring has to lie within the
  // parent's rectangle to be seen whole.
  EXPECT_EQ(ring->parentWidget(), box->parentWidget());
  EXPECT_TRUE(ring->geometry().contains(box->geometry()));
  EXPECT_TRUE(ring->parentWidget()->rect().contains(ring->geometry())) << "no side of the ring cut off";
}

TEST_F(ComposerWidgetTest, ReturnAndShiftReturnAreNewLines) {
  auto composer = make("r1");
  composer->field()->setFocus();
  QTest::keyClicks(composer->field(), QStringLiteral("a"));
  QTest::keyClick(composer->field(), Qt::Key_Return);
  QTest::keyClick(composer->field(), Qt::Key_Return, Qt::ShiftModifier);
  QTest::keyClicks(composer->field(), QStringLiteral("b"));
  harness.drain();
  EXPECT_TRUE(model->sent.empty());
  EXPECT_EQ(composer->state().draft().front(), 'a');
  EXPECT_EQ(composer->state().draft().back(), 'b');
  // Two letters and two line breaks make at least four bytes, so a length above 3 shows that
  // neither key was swallowed.
  EXPECT_GT(composer->state().draft().size(), 3u);
}

// A send empties the composer at once and the refusal arrives later, in drain. The text, the reply
// and the urgency must all be restored together, unless the field has been written in between.
TEST_F(ComposerWidgetTest, ARefusedSendComesBackUnlessSomethingNewWasWritten) {
  model->refuseSends = true;
  auto composer = make("r1");
  replies.post({"r1", messageLine("m1", "ann", "Lunch?"), false});
  type(*composer, QStringLiteral("hello"));
  button(*composer, QStringLiteral("Send as urgent"))->click();
  button(*composer, QStringLiteral("Send as urgent"))->click();  // the send button, once urgent
  // Checked before the drain: the field is cleared without waiting for the model's answer.
  EXPECT_EQ(composer->field()->toPlainText(), QString());
  EXPECT_FALSE(composer->state().replying());
  harness.drain();
  ASSERT_EQ(model->sent.size(), 1u);
  EXPECT_EQ(model->sent[0].priority, "urgent");
  EXPECT_EQ(composer->field()->toPlainText(), QStringLiteral("hello"));
  ASSERT_TRUE(composer->state().replying());
  EXPECT_EQ(composer->state().replying()->msgId, "m1");
  EXPECT_TRUE(composer->state().urgent());
  // The send had removed the kept draft, so the refusal must store it again as well as refill the
  // field.
  EXPECT_EQ(storedDraft("r1"), "hello");
  EXPECT_EQ(model->errors, std::vector<std::string>{kRefusal}) << "the banner says why";

  // Written again before the refusal arrived: the new text stays.
  type(*composer, QStringLiteral("again"));
  // The answer stays queued until the drain, which leaves time to type the next text first.
  composer->send();
  type(*composer, QStringLiteral("something new"));
  harness.drain();
  EXPECT_EQ(composer->field()->toPlainText(), QStringLiteral("something new"));
}

// A reply to a message of one long word shows the start of it in the banner: the banner keeps to the
// composer's width rather than asking for the word's.
TEST_F(ComposerWidgetTest, TheReplyBannerOfALongWordKeepsToTheComposersWidth) {
  auto composer = make("r1");
  std::string word;
  // Cycles through the alphabet for 3,000 letters with no space, so there is no place between
  // words where a line could break.
  for (int index = 0; index < 3000; ++index) word += static_cast<char>('a' + index % 26);
  replies.post({"r1", messageLine("m9", "ann", word), false});
  QWidget* banner = widgetNamed<QWidget>(composer.get(), QStringLiteral("Reply or edit"));
  // The composer has not been shown yet, so isVisible would be false; isVisibleTo tells whether
  // the banner would appear along with the composer.
  ASSERT_TRUE(banner->isVisibleTo(composer.get()));
  EXPECT_LT(composer->minimumSizeHint().width(), 400);
  // The widget goes through showing and layout without a window appearing on the screen.
  composer->setAttribute(Qt::WA_DontShowOnScreen);
  composer->resize(400, 200);
  composer->show();
  QApplication::processEvents();
  // Delivers layout requests still posted after the first round, so that the widths measured below
  // are final.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  auto* preview = widgetNamed<WrappingText>(composer.get(), QString::fromStdString(word));
  ASSERT_NE(preview, nullptr);
  EXPECT_GT(preview->width(), 200) << "the banner gives the preview the composer's width";
  EXPECT_LE(preview->mapTo(composer.get(), QPoint(preview->width(), 0)).x(), composer->width());
  // The result is dropped: the call is made to have the document laid out at the preview's real
  // width before idealWidth is read. The half pixel allows for a fractional text width against a
  // whole-number widget width.
  preview->heightForWidth(preview->width());
  EXPECT_LE(preview->document().idealWidth(), preview->width() + 0.5) << "its first line shows whole";
}

// Three composers listen to one channel: a room, a thread in it and another room. A reply goes to
// the composer with the same room and thread root.
TEST_F(ComposerWidgetTest, EachComposerTakesOnlyItsOwnRequests) {
  auto room = make("r1");
  auto thread = make("r1", std::string("root"));
  auto other = make("r2");
  const auto bannerShown = [](Composer& composer) {
    return widgetNamed<QWidget>(&composer, QStringLiteral("Reply or edit"))->isVisibleTo(&composer);
  };

  replies.post({"r2", messageLine("m9", "ann", "elsewhere"), false});
  EXPECT_FALSE(bannerShown(*room));
  EXPECT_FALSE(bannerShown(*thread));
  EXPECT_TRUE(bannerShown(*other));

  replies.post({"r1", messageLine("m2", "ann", "in thread", std::string("root")), false});
  EXPECT_FALSE(bannerShown(*room));
  EXPECT_TRUE(bannerShown(*thread));
  EXPECT_EQ(thread->state().bannerTitle([this](const std::string& id) { return model->facts().personName(id); }),
            QStringLiteral("Replying to Ann Lee"));

  // The last field makes this an edit. Unlike a reply, it is taken by both composers of r1,
  // although the message has no thread root; the composer of r2 stays empty.
  replies.post({"r1", messageLine("m3", "me", "my words"), true});
  for (Composer* composer : {room.get(), thread.get()}) {
    EXPECT_TRUE(bannerShown(*composer));
    EXPECT_EQ(composer->field()->toPlainText(), QStringLiteral("my words"));
    // During an edit, files and GIFs cannot be added, while emoji, which only add to the text,
    // stay available.
    EXPECT_FALSE(button(*composer, QStringLiteral("Attach"))->isEnabled());
    EXPECT_FALSE(button(*composer, QStringLiteral("GIF"))->isEnabled());
    EXPECT_TRUE(button(*composer, QStringLiteral("Emoji"))->isEnabled());
    EXPECT_NE(button(*composer, QStringLiteral("Save")), nullptr);
  }
  // The text loaded for the edit is kept as a draft like typed words, so cancelling has to remove
  // it again.
  EXPECT_EQ(storedDraft("r1"), "my words");
  EXPECT_EQ(other->field()->toPlainText(), QString());

  button(*room, QStringLiteral("Cancel"))->click();
  EXPECT_FALSE(bannerShown(*room));
  EXPECT_EQ(room->field()->toPlainText(), QString());
  EXPECT_EQ(storedDraft("r1"), std::nullopt);
}

// The query is what follows an @ at the end of the text. A space ends it, and an @ right after a
// letter, as in "mail@jo", does not start one; in both cases the model is not asked.
TEST_F(ComposerWidgetTest, MentionChipsFollowTheQuery) {
  model->candidates = {"joan", "jonas", "ann"};
  // Twelve candidates in all, so the bare @ has more matches than the 8 chips shown. The added j0
  // to j8 do not begin with "jo", which leaves two for the last case.
  for (int extra = 0; extra < 9; ++extra) model->candidates.push_back("j" + std::to_string(extra));
  struct Case {
    QString draft;
    std::size_t chips;
    std::optional<std::string> prefix;
  };
  const Case cases[] = {
      {QStringLiteral("a @"), 8, std::string()},
      {QStringLiteral("@jo hn"), 0, std::nullopt},
      {QStringLiteral("mail@jo"), 0, std::nullopt},
      {QStringLiteral("hi @jo"), 2, std::string("jo")},
  };
  // One composer goes through all the cases, so chips from the case before must be gone when the
  // next text allows none.
  auto composer = make("r1");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.draft.toStdString());
    model->prefixes.clear();
    type(*composer, c.draft);
    EXPECT_EQ(composer->suggestions().size(), c.chips);
    EXPECT_EQ(chipNames(*composer).size(), static_cast<qsizetype>(c.chips));
    EXPECT_EQ(
        widgetNamed<QScrollArea>(composer.get(), QStringLiteral("Mention suggestions"))->isVisibleTo(composer.get()),
        c.chips > 0);
    // No prefix at all means the model was not asked, which differs from being asked with an empty
    // one, as for "a @".
    EXPECT_EQ(model->prefixes.empty() ? std::nullopt : std::optional<std::string>(model->prefixes.back()), c.prefix);
  }
  // Reads the chips left by the last case, so "hi @jo" has to stay at the end of the list.
  EXPECT_EQ(chipNames(*composer),
            (QStringList{QStringLiteral("Joan Smith @joan"), QStringLiteral("Jonas Berg @jonas")}));
}

TEST_F(ComposerWidgetTest, AChipReplacesTheQueryByTheHandle) {
  model->candidates = {"joan", "jonas"};
  auto composer = make("r1");
  type(*composer, QStringLiteral("hi @jo"));
  auto* chip = widgetNamed<QPushButton>(composer.get(), QStringLiteral("Joan Smith @joan"));
  ASSERT_NE(chip, nullptr);
  chip->click();
  // The handle is followed by a space, which ends the query; that is why the suggestions are empty
  // right after the click.
  EXPECT_EQ(composer->field()->toPlainText(), QStringLiteral("hi @joan "));
  EXPECT_EQ(storedDraft("r1"), "hi @joan ");
  EXPECT_TRUE(composer->suggestions().empty());
  composer->send();
  harness.drain();
  ASSERT_EQ(model->sent.size(), 1u);
  // Found by the model's search for "@joan" in the text, not remembered from the click.
  EXPECT_EQ(model->sent[0].mentions, (std::vector<std::string>{"joan"}));
}

TEST_F(ComposerWidgetTest, DraftsOutliveTheComposerPerRoomAndThread) {
  {
    // The ids contain a slash and a colon, so the keys must still tell the room from its thread
    // and from the room "r" that begins the same.
    auto room = make("r/1");
    auto thread = make("r/1", std::string("root:1"));
    type(*room, QStringLiteral("room words"));
    type(*thread, QStringLiteral("thread words"));
  }
  EXPECT_EQ(make("r/1")->field()->toPlainText(), QStringLiteral("room words"));
  EXPECT_EQ(make("r/1", std::string("root:1"))->field()->toPlainText(), QStringLiteral("thread words"));
  EXPECT_EQ(make("r")->field()->toPlainText(), QString());
  // Loading a stored draft is its first change: it signals typing once.
  EXPECT_EQ(model->typed, (std::vector<std::string>{"r/1", "r/1", "r/1", "r/1"}));
}

TEST_F(ComposerWidgetTest, AKeptDraftArrivingLateFillsOnlyAnUntouchedField) {
  model->drafts[draftKey("me", "r1", std::nullopt)] = "kept words";
  // Built without make, whose drain would deliver the draft before the empty field could be
  // checked.
  auto waiting = std::make_unique<Composer>(context(), "r1", std::nullopt);
  EXPECT_EQ(waiting->field()->toPlainText(), QString()) << "nothing is read on the main thread";
  harness.drain();
  EXPECT_EQ(waiting->field()->toPlainText(), QStringLiteral("kept words"));

  auto typedFirst = std::make_unique<Composer>(context(), "r1", std::nullopt);
  type(*typedFirst, QStringLiteral("new"));
  // The field is empty again but no longer untouched. Judging by its content alone would let the
  // late draft overwrite the user's choice to clear it, and the clearing has also erased the
  // stored draft.
  type(*typedFirst, QString());
  harness.drain();
  EXPECT_EQ(typedFirst->field()->toPlainText(), QString()) << "the user wrote meanwhile";
  EXPECT_EQ(storedDraft("r1"), std::nullopt);
}

// The first letter signals at once. Exactly 3 seconds later is still too soon; at 3.001 seconds
// the second signal goes out, which makes two.
TEST_F(ComposerWidgetTest, TypingSignalsAreMoreThanThreeSecondsApart) {
  auto composer = make("r1");
  type(*composer, QStringLiteral("h"));
  clock += std::chrono::seconds(3);
  type(*composer, QStringLiteral("he"));
  clock += std::chrono::milliseconds(1);
  type(*composer, QStringLiteral("hel"));
  EXPECT_EQ(model->typed.size(), 2u);
  // Clearing the id signs the user out while the composer stays open; 10 seconds are then more
  // than enough, so the missing session is the sole reason for silence.
  harness.facts->me.clear();
  clock += std::chrono::seconds(10);
  type(*composer, QStringLiteral("hell"));
  EXPECT_EQ(model->typed.size(), 2u) << "no session, no signal";
}

// The picker's window takes the mouse from the attach button, which hears no leave: once the
// picker closes, the button looks as it does untouched, unless the pointer is back over it.
TEST_F(ComposerWidgetTest, TheAttachButtonLosesTheHoverThePickerLeftBehind) {
  auto composer = make("r1");
  composer->setAttribute(Qt::WA_DontShowOnScreen);
  composer->show();
  QToolButton* attach = button(*composer, QStringLiteral("Attach"));
  ASSERT_NE(attach, nullptr);
  // Puts the pointer outside the composer, so the reference picture is taken without a hover.
  QCursor::setPos(composer->mapToGlobal(QPoint(-200, -200)));
  const QImage untouched = attach->grab().toImage();
  // No real pointer movement enters the button here, so the attribute that Qt keeps for the hover
  // is set by hand.
  attach->setAttribute(Qt::WA_UnderMouse, true);
  const QImage hovered = attach->grab().toImage();
  // If both pictures were the same, the comparisons in the loop would prove nothing.
  ASSERT_NE(hovered, untouched) << "the hover shows";

  struct Case {
    const char* what;
    QString entry;
    bool pointerOver;
  };
  for (const Case& c : {Case{"files, pointer away", QStringLiteral("File"), false},
                        Case{"photos, pointer away", QStringLiteral("Photos"), false},
                        Case{"files, pointer back over it", QStringLiteral("File"), true}}) {
    SCOPED_TRACE(c.what);
    // Set again for each case, since the case before may have ended with the hover removed. The
    // picker answers with an empty list, so no file is sent along the way.
    attach->setAttribute(Qt::WA_UnderMouse, true);
    QCursor::setPos(c.pointerOver ? attach->mapToGlobal(attach->rect().center()) : composer->mapToGlobal(QPoint(-200, -200)));
    chooseFromAttachMenu(*composer, c.entry);
    harness.drain();
    EXPECT_EQ(attach->underMouse(), c.pointerOver);
    EXPECT_EQ(attach->grab().toImage(), c.pointerOver ? hovered : untouched);
  }
}

TEST_F(ComposerWidgetTest, TwelveFilesBecomeTenMessages) {
  for (int index = 1; index <= 12; ++index) pickAnswer.append(QStringLiteral("/picked/file%1.pdf").arg(index));
  // The second name loses its extension, so its type cannot be derived from it and falls back to
  // application/octet-stream.
  pickAnswer[1] = QStringLiteral("/picked/notes");
  auto composer = make("r1", std::string("root"));
  type(*composer, QStringLiteral("keep me"));
  chooseFromAttachMenu(*composer, QStringLiteral("File"));
  harness.drain();
  ASSERT_EQ(picks, (std::vector<ComposerPick>{ComposerPick::files}));
  // The first ten picks are taken and the last two dropped; each becomes a message of its own with
  // one file.
  ASSERT_EQ(model->uploads.size(), 10u);
  EXPECT_EQ(model->uploads[0], "r1 file1.pdf application/pdf 3");
  EXPECT_EQ(model->uploads[1], "r1 notes application/octet-stream 3");
  EXPECT_EQ(model->uploads[9], "r1 file10.pdf application/pdf 3");
  ASSERT_EQ(model->sent.size(), 10u);
  for (const model::Payload& payload : model->sent) {
    EXPECT_EQ(payload.kind, model::MessageKind::message);
    EXPECT_EQ(payload.text, "");
    // A file sent from a thread's composer must stay in that thread.
    EXPECT_EQ(payload.threadRoot, "root");
    ASSERT_TRUE(payload.files);
    EXPECT_EQ(payload.files->size(), 1u);
    EXPECT_FALSE(payload.replyTo || payload.mentions || payload.priority);
  }
  EXPECT_EQ(model->sent[1].files->front().name, "notes");
  // Files do not take the written text as a caption, unlike photos, so it remains in the field.
  EXPECT_EQ(composer->field()->toPlainText(), QStringLiteral("keep me"));
}

// One file is too large, one exactly at the cap, one fails to upload and one is ordinary. Each
// failure is told once, and the files after it are still sent.
TEST_F(ComposerWidgetTest, AFileOverTheCapIsNeverRead) {
  pickAnswer = {QStringLiteral("/p/big.mov"), QStringLiteral("/p/edge.bin"), QStringLiteral("/p/broken.txt"),
                QStringLiteral("/p/ok.txt")};
  sizes[QStringLiteral("/p/big.mov")] = kMaxImportedFileBytes + 1;
  sizes[QStringLiteral("/p/edge.bin")] = kMaxImportedFileBytes;
  model->failingUpload = "broken.txt";
  auto composer = make("r1");
  chooseFromAttachMenu(*composer, QStringLiteral("File"));
  harness.drain();
  EXPECT_FALSE(reads.contains(QStringLiteral("/p/big.mov")));
  // edge.bin, broken.txt and ok.txt: the failing file was read, since its failure comes from the
  // upload.
  EXPECT_EQ(reads.size(), 3);
  ASSERT_EQ(model->errors.size(), 2u);
  EXPECT_EQ(model->errors[0],
            "\u201C"
            "big.mov\u201D is too large to send.");
  EXPECT_EQ(model->errors[1], "The upload failed.");
  ASSERT_EQ(model->sent.size(), 2u);
  EXPECT_EQ(model->sent[0].files->front().name, "edge.bin");
  EXPECT_EQ(model->sent[1].files->front().name, "ok.txt");
}

TEST_F(ComposerWidgetTest, WithoutASessionFilesAreSkippedSilently) {
  pickAnswer = {QStringLiteral("/p/a.txt")};
  // Signed out before the composer is made; the picker still answers with a file, so it is the
  // import that must stop quietly.
  harness.facts->me.clear();
  auto composer = make("r1");
  composer->importFiles();
  harness.drain();
  EXPECT_TRUE(model->uploads.empty());
  EXPECT_TRUE(model->errors.empty());
}

TEST_F(ComposerWidgetTest, PhotosTakeTheCaptionAndGiveItBackWhenNoneConverts) {
  replies.post({"r1", messageLine("m1", "ann", "Lunch?"), false});
  auto composer = make("r1");
  replies.post({"r1", messageLine("m1", "ann", "Lunch?"), false});

  // None converts: the caption comes back.
  pickAnswer = {QStringLiteral("/p/a.heic"), QStringLiteral("/p/b.heic")};
  type(*composer, QStringLiteral("our trip"));
  chooseFromAttachMenu(*composer, QStringLiteral("Photos"));
  // The caption leaves the field as soon as the photos are picked, before any is converted, so it
  // has to be restored if there is nothing to send.
  EXPECT_EQ(composer->field()->toPlainText(), QString());
  harness.drain();
  EXPECT_TRUE(model->photoSends.empty());
  EXPECT_EQ(composer->field()->toPlainText(), QStringLiteral("our trip"));
  EXPECT_EQ(storedDraft("r1"), "our trip");

  // None converts, but something new was written meanwhile: it stays.
  composer->photosPicked(pickAnswer);
  type(*composer, QStringLiteral("new words"));
  harness.drain();
  EXPECT_EQ(composer->field()->toPlainText(), QStringLiteral("new words"));

  // Twelve picked, eleven convert: the first ten count, one message with the caption, no reply.
  QStringList twelve;
  for (int index = 0; index < 12; ++index) twelve.append(QStringLiteral("/p/%1.jpg").arg(index));
  // All but 0.jpg convert. The limit of ten applies to the picks, 0 to 9, and then one of them
  // fails, which gives 9. Converting first and cutting afterwards would give 10.
  convertible = {twelve.begin() + 1, twelve.end()};
  type(*composer, QStringLiteral("caption"));
  composer->photosPicked(twelve);
  harness.drain();
  ASSERT_EQ(model->photoSends.size(), 1u);
  EXPECT_EQ(model->photoSends[0].count, 9u);
  EXPECT_EQ(model->photoSends[0].text, "caption");
  EXPECT_EQ(model->photoSends[0].threadRoot, std::nullopt);
  EXPECT_EQ(composer->field()->toPlainText(), QString());
  EXPECT_TRUE(composer->state().replying()) << "the reply banner stays";
}

TEST_F(ComposerWidgetTest, EmojiAppendsAndGifRepliesThenClearsTheBanner) {
  auto composer = make("r1");
  type(*composer, QStringLiteral("nice"));
  // With the caret at the start, the result shows that emoji go to the end of the text and not to
  // the caret.
  composer->field()->moveCursor(QTextCursor::Start);
  button(*composer, QStringLiteral("Emoji"))->click();
  ASSERT_NE(composer->emojiSheet(), nullptr);
  auto* grin = widgetNamed<QToolButton>(composer->emojiSheet(), QStringLiteral("grin"));
  ASSERT_NE(grin, nullptr);
  grin->click();
  // A widget given to deleteLater is destroyed when its deferred event is delivered, which plain
  // test code does not do by itself; without this the closed sheet could still exist.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(composer->emojiSheet(), nullptr) << "the picker closes its sheet";
  composer->appendEmoji("🎉");
  EXPECT_EQ(composer->field()->toPlainText(), QStringLiteral("nice\U0001F600🎉"));

  replies.post({"r1", messageLine("m1", "ann", "Lunch?"), false});
  button(*composer, QStringLiteral("GIF"))->click();
  ASSERT_NE(composer->gifSheet(), nullptr);
  model::GifRef gif;
  gif.id = "g1";
  gif.url = "https://media.example/g1.gif";
  // Hands over the GIF directly, without picking one in the sheet.
  composer->sendGif(gif);
  harness.drain();
  ASSERT_EQ(model->sent.size(), 1u);
  // The words in the field are not sent with the GIF; they are still there at the end. The reply,
  // in contrast, is used up by it.
  EXPECT_EQ(model->sent[0].text, "");
  EXPECT_EQ(model->sent[0].replyTo, "m1");
  ASSERT_TRUE(model->sent[0].gif);
  EXPECT_EQ(model->sent[0].gif->id, "g1");
  EXPECT_FALSE(model->sent[0].mentions || model->sent[0].priority);
  EXPECT_FALSE(composer->state().replying());
  EXPECT_EQ(composer->field()->toPlainText(), QStringLiteral("nice\U0001F600🎉"));
}

// The composer answers for every message it sends: a refused photo message, GIF or file message
// shows the refusal's sentence, once each.
TEST_F(ComposerWidgetTest, RefusedPhotosGifsAndFilesShowTheirRefusal) {
  model->refuseSends = true;
  auto composer = make("r1");
  convertible = {QStringLiteral("/p/a.jpg")};
  composer->photosPicked({QStringLiteral("/p/a.jpg")});
  harness.drain();
  ASSERT_EQ(model->photoSends.size(), 1u);
  model::GifRef gif;
  gif.id = "g1";
  gif.url = "https://media.example/g1.gif";
  composer->sendGif(gif);
  harness.drain();
  pickAnswer = {QStringLiteral("/p/ok.txt")};
  composer->importFiles();
  harness.drain();
  // The GIF comes first and the file second. The upload itself succeeds, so it is the file's
  // message that is refused.
  ASSERT_EQ(model->sent.size(), 2u);
  EXPECT_TRUE(model->sent[1].files);
  // Three refusals, one each for the photos, the GIF and the file; a sentence shown twice would
  // make the list longer.
  EXPECT_EQ(model->errors, std::vector<std::string>(3, kRefusal));
}

TEST_F(ComposerWidgetTest, TheFieldTakesTheKeyboardBackAfterAPickAGifOrAnEmojiSheet) {
  auto composer = make("r1");
  composer->show();
  struct Step {
    const char* control;
    std::function<void()> act;
  };
  // Covers a finished pick, a cancelled one and two dismissed sheets. An ASSERT inside a step
  // leaves that step's lambda, and the loop goes on.
  const std::vector<Step> steps{
      {"Attach", [&] {
         pickAnswer = {QStringLiteral("/f/a.pdf")};
         chooseFromAttachMenu(*composer, QStringLiteral("File"));
       }},
      {"Attach", [&] {
         pickAnswer = {};  // cancelled
         chooseFromAttachMenu(*composer, QStringLiteral("Photos"));
       }},
      {"GIF", [&] {
         button(*composer, QStringLiteral("GIF"))->click();
         ASSERT_NE(composer->gifSheet(), nullptr);
         composer->gifSheet()->reject();
       }},
      {"Emoji", [&] {
         button(*composer, QStringLiteral("Emoji"))->click();
         ASSERT_NE(composer->emojiSheet(), nullptr);
         composer->emojiSheet()->reject();
       }},
  };
  for (std::size_t index = 0; index < steps.size(); ++index) {
    QToolButton* control = button(*composer, QString::fromLatin1(steps[index].control));
    ASSERT_NE(control, nullptr) << index;
    // The control must hold the focus first, otherwise the field might have had it all along and
    // the check would show nothing.
    control->setFocus();
    ASSERT_EQ(composer->focusWidget(), control) << index;
    steps[index].act();
    harness.drain();
    EXPECT_EQ(composer->focusWidget(), composer->field()) << index;
  }
}

TEST_F(ComposerWidgetTest, GifFixturesOpenTheSheetOnAppearance) {
  auto plain = make("r1");
  // Delivers the events the composer posted to itself, so a sheet that opens on appearance would
  // exist by now.
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(plain->gifSheet(), nullptr);
  // The temporary QSettings writes its file when it is destroyed at the end of the statement, so
  // the value is on disk before the defaults are made again.
  QSettings(settings.filePath(QStringLiteral("standard.ini")), QSettings::IniFormat)
      .setValue(QStringLiteral("gifFixtures"), QStringLiteral("yes"));
  // The next make takes this new object through context(), while the first composer keeps the old
  // one.
  defaults = std::make_shared<kit::UserDefaults>(settings.path().toStdString());
  auto opening = make("r1");
  QCoreApplication::sendPostedEvents();
  EXPECT_NE(opening->gifSheet(), nullptr);
}

TEST_F(ComposerWidgetTest, TheFieldGrowsUpToEightLinesThenScrolls) {
  auto composer = make("r1");
  const auto heightFor = [&composer](int lines) {
    QStringList text;
    for (int line = 0; line < lines; ++line) text.append(QStringLiteral("line"));
    type(*composer, text.join(u'\n'));
    // Asks for the height at a given width, so no layout or shown window is needed.
    return composer->field()->heightForWidth(400);
  };
  const int one = heightFor(1);
  const int three = heightFor(3);
  const int eight = heightFor(8);
  EXPECT_LT(one, three);
  EXPECT_LT(three, eight);
  // Twenty lines are no taller than eight, and going back to one line shows that the field shrinks
  // again.
  EXPECT_EQ(heightFor(20), eight);
  EXPECT_EQ(heightFor(1), one);
  // Each run of five letters becomes "word ", which gives 40 words in 200 characters: too wide for
  // 400 pixels but one line at 4,000.
  type(*composer, QString(200, u'w').replace(QStringLiteral("wwwww"), QStringLiteral("word ")));
  EXPECT_GT(composer->field()->heightForWidth(400), one) << "long text wraps";
  EXPECT_EQ(composer->field()->heightForWidth(4000), one);
  // There is no space to break at, so the field has to break within the word; otherwise it would
  // stay one line high.
  type(*composer, QString(1500, u'x'));
  EXPECT_EQ(composer->field()->heightForWidth(400), eight) << "one long word wraps inside itself";
  type(*composer, QStringLiteral("line\n"));
  EXPECT_GT(composer->field()->heightForWidth(400), one) << "an empty last line takes its place";
}

// A room that is not listed has no title to name, so the text is a plain "Message". In a thread
// the room's title is not used even when it is known.
TEST_F(ComposerWidgetTest, PlaceholderNamesTheRoom) {
  model->listRoom("r1", "Design");
  EXPECT_EQ(make("r1")->field()->placeholderText(), QStringLiteral("Message Design"));
  EXPECT_EQ(make("r2")->field()->placeholderText(), QStringLiteral("Message"));
  EXPECT_EQ(make("r1", std::string("root"))->field()->placeholderText(), QStringLiteral("Reply in thread"));
}

// Too long for the empty field's one line, the placeholder is cut short on that line, not wrapped
// into a second line that the field cuts through; a short one is drawn whole.
TEST_F(ComposerWidgetTest, APlaceholderWiderThanTheFieldStaysOnItsOneLine) {
  model->listRoom("r1", "Quarterly planning with the design and research teams");
  model->listRoom("r2", "Design");
  for (const auto& [room, width] : {std::pair("r1", 360), std::pair("r1", 900), std::pair("r2", 360)}) {
    SCOPED_TRACE(std::string(room) + " at " + std::to_string(width));
    auto composer = make(room);
    // Room and width are part of the picture's name, so the three runs do not overwrite each
    // other.
    const QImage shot = desktop::testing::saveScreenshot(*composer, QStringLiteral("conversation"),
                                                         QStringLiteral("composer-placeholder-%1-%2").arg(room).arg(width),
                                                         look::Appearance::light,
                                                         QSize(width, composer->sizeHint().height()));
    QWidget* place = composer->field()->viewport();
    // The viewport's rectangle is turned into the composer's coordinates, because the picture
    // shows the whole composer.
    const QRect area(place->mapTo(composer.get(), QPoint(0, 0)), place->size());
    const std::optional<desktop::testing::InkRows> inked = desktop::testing::inkRows(shot, area);
    ASSERT_TRUE(inked) << "no placeholder drawn";
    // The rows with ink may span no more than the height of one line of the field's font; a second
    // line, even a cut one, would go beyond it.
    EXPECT_LE(inked->height(), composer->field()->fontMetrics().height());
    EXPECT_TRUE(composer->field()->placeholderText().startsWith(QStringLiteral("Message ")))
        << "the field keeps the whole placeholder";
  }
}

// The composer keeps colours in its controls' style sheets, palettes and icons: a switch of
// appearance restyles them. Its send symbol is drawn once per symbol, tint and ratio, not at every
// paint.
TEST_F(ComposerWidgetTest, SwitchingAppearanceRestylesTheComposerAndDrawsItsSendSymbolOncePerTint) {
  // Fixes the starting appearance, so the counts below do not depend on how the tests are run.
  const desktop::testing::AppearanceScope light(look::Appearance::light);
  auto composer = make("r1");
  // With text the button is enabled, so the symbol is counted in its active tint.
  type(*composer, QStringLiteral("hello"));
  ComposerSendButton* send = nullptr;
  // Searches by type, since the button's name depends on the composer's state.
  for (QToolButton* button : composer->findChildren<QToolButton*>()) {
    if (auto* found = dynamic_cast<ComposerSendButton*>(button)) send = found;
  }
  ASSERT_NE(send, nullptr);
  ASSERT_TRUE(send->isEnabled());
  const auto textColourIn = [&composer](look::Appearance appearance) {
    return composer->field()->palette().color(QPalette::Text) == look::Palette::text.resolve(appearance);
  };

  for (int paint = 0; paint < 3; ++paint) (void)composer->grab();
  EXPECT_EQ(send->symbolsDrawn(), 1u) << "one symbol in one tint";
  EXPECT_TRUE(textColourIn(look::Appearance::light));
  {
    const desktop::testing::AppearanceScope dark(look::Appearance::dark);
    for (int paint = 0; paint < 3; ++paint) (void)composer->grab();
    // The count is a running total: one for light and one for dark, though each was painted three
    // times.
    EXPECT_EQ(send->symbolsDrawn(), 2u) << "the dark tint drawn once";
    EXPECT_TRUE(textColourIn(look::Appearance::dark));
    EXPECT_FALSE(textColourIn(look::Appearance::light));
  }
  (void)composer->grab();
  // Back in light nothing is drawn anew, so switching to and fro costs no further drawing.
  EXPECT_EQ(send->symbolsDrawn(), 2u) << "the light tint is still kept";
  EXPECT_TRUE(textColourIn(look::Appearance::light));
}

// The empty field's placeholder follows the appearance too: made in light and switched to dark it
// is drawn as in a field made in dark, and as at first once switched back.
TEST_F(ComposerWidgetTest, ThePlaceholderFollowsASwitchOfAppearance) {
  model->listRoom("r1", "Design");
  const auto placeholderInk = [](QWidget& shown) {
    auto& composer = dynamic_cast<Composer&>(shown);
    const QImage image = composer.grab().toImage();
    QWidget* place = composer.field()->viewport();
    const QRect area(place->mapTo(&composer, QPoint(0, 0)), place->size());
    // The pixel farthest from the field's background: the placeholder's ink.
    const QColor background = image.pixelColor(area.bottomRight());
    QColor ink;
    int farthest = 0;
    // QRect's bottom and right are the last pixels inside it, so the loops include them.
    for (int y = area.top(); y <= area.bottom(); ++y) {
      for (int x = area.left(); x <= area.right(); ++x) {
        const QColor seen = image.pixelColor(x, y);
        const int distance = std::abs(seen.red() - background.red()) + std::abs(seen.green() - background.green()) +
                             std::abs(seen.blue() - background.blue());
        // Softened edges of letters lie between ink and background, so the largest distance finds
        // the full ink colour. If no pixel differs, ink stays an invalid QColor, which the test
        // checks before comparing.
        if (distance > farthest) {
          farthest = distance;
          ink = seen;
        }
      }
    }
    return ink;
  };
  // Reads the ink four times: made in light, switched to dark, made in dark, and switched back to
  // light.
  const desktop::testing::AppearanceSwitchReads placeholder = desktop::testing::readAcrossAppearanceSwitch(
      [this]() -> std::unique_ptr<QWidget> {
        auto composer = make("r1");
        // A fixed width gives each composer that is compared the same picture area.
        composer->resize(480, composer->sizeHint().height());
        return composer;
      },
      placeholderInk);
  ASSERT_TRUE(placeholder.light.isValid()) << "no placeholder drawn";
  EXPECT_NE(placeholder.switched, placeholder.light);
  EXPECT_EQ(placeholder.switched, placeholder.madeDark);
  EXPECT_EQ(placeholder.back, placeholder.light);
}

// Adds the appearance as a parameter to the same fixture, so each test below runs once per
// appearance.
class ComposerScreenshotTest : public ComposerWidgetTest, public ::testing::WithParamInterface<look::Appearance> {};

TEST_P(ComposerScreenshotTest, ReplyingWithMentionSuggestions) {
  model->candidates = {"joan", "jonas"};
  model->listRoom("r1", "Design");
  const desktop::testing::AppearanceScope scope(GetParam());
  // Made directly and not through make, so the appearance is applied to the composer before
  // anything is posted or typed.
  Composer composer(context(), "r1", std::nullopt);
  desktop::testing::applyAppearance(composer, GetParam());
  replies.post({"r1", messageLine("m1", "ann", "Shall we move the review to Thursday?"), false});
  // Ends in an open query that matches both candidates, so banner, text and chips are all in the
  // picture.
  type(composer, QStringLiteral("Thursday works, asking @jo"));
  const QImage shot =
      desktop::testing::saveScreenshot(composer, QStringLiteral("conversation"), QStringLiteral("composer-replying"),
                                       GetParam(), QSize(640, composer.sizeHint().height()));
  EXPECT_FALSE(shot.isNull());
  EXPECT_EQ(composer.suggestions().size(), 2u);
}

TEST_P(ComposerScreenshotTest, OverTheLimit) {
  model->listRoom("r1", "Design");
  const desktop::testing::AppearanceScope scope(GetParam());
  Composer composer(context(), "r1", std::nullopt);
  desktop::testing::applyAppearance(composer, GetParam());
  // The sentence has 37 units, so the loop stops at 542 repeats, 20,054 units; without the space
  // at its end that is 53 over the limit.
  QString text;
  while (text.size() < 20'040) text += QStringLiteral("The quarterly notes, pasted in full. ");
  // Set directly because a paste would be cut at the limit and the sentence about the length would
  // not appear.
  type(composer, text);
  // Sized to the picture's width first, so the height asked for below belongs to that width.
  composer.resize(640, composer.sizeHint().height());
  const QImage shot =
      desktop::testing::saveScreenshot(composer, QStringLiteral("conversation"), QStringLiteral("composer-over-limit"),
                                       GetParam(), QSize(640, composer.sizeHint().height()));
  EXPECT_FALSE(shot.isNull());
  EXPECT_FALSE(composer.lengthNote().isEmpty());
}

// Appearances are taken from the shared list, so one added there is pictured here without a
// change.
INSTANTIATE_TEST_SUITE_P(Appearances, ComposerScreenshotTest,
                         ::testing::ValuesIn(desktop::testing::kScreenshotAppearances));

}  // namespace
}  // namespace corvane::app::desktop
