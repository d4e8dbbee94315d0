// The composer over the real application model and a scripted core: a refusal of the core's queue
// gives the text back, picked files go through the session's upload, a file over the cap is not
// read, a change of the keys state reaches the send button, and drafts are kept sealed in the
// owner's device store.
#include <gtest/gtest.h>

#include <QFile>
#include <filesystem>
#include <fstream>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QToolButton>

#include "app/async/ManualTimerSource.h"
#include "app/async/Run.h"
#include "app/desktop/components/AppModelComponents.h"
#include "app/desktop/components/AppModelFacts.h"
#include "app/desktop/conversation/AppModelComposer.h"
#include "app/desktop/conversation/AppModelHistory.h"
#include "app/desktop/testing/OffscreenWidgets.h"
#include "app/look/CurrentAppearance.h"
#include "app/model/testing/ModelSeed.h"
#include "app/model/tests/RoomWorkFixture.h"

namespace corvane::app::desktop {
namespace {

// Builds real composers over the fixture's model and core. Work is queued on main and runs when a
// test drains it, so a test can look at the state both before and after a step.
class AppModelComposerTest : public model::testing::RoomWorkFixture {
 protected:
  void SetUp() override {
    // Without the folder neither the settings nor the picked files have a place, so the test stops
    // here.
    ASSERT_TRUE(folder.isValid());
    openWorkReady();
  }

  look::CurrentAppearance currentAppearance;
  async::ManualTimerSource timers;

  // The composer is made without a parent widget, so the returned pointer is its only owner and
  // letting it go destroys it.
  std::unique_ptr<Composer> makeComposer(const std::string& room) {
    auto facts = std::make_shared<AppModelFacts>(*model);
    ComposerContext context{
        .components = {std::make_shared<AppModelComponents>(*model, facts), main, currentAppearance},
        .pool = main,
        .timers = timers};
    context.defaults = std::make_shared<kit::UserDefaults>(folder.filePath(QStringLiteral("settings")).toStdString());
    // The clock stands still, so no time passes for the composer during a test.
    context.now = [] { return kit::MonotonicInstant{}; };
    // Stands in for the file dialog and answers before it returns, so a test fills `picked` before
    // it calls importFiles().
    context.pickFiles = [this](QWidget*, ComposerPick, std::function<void(const QStringList&)> chosen) {
      chosen(picked);
    };
    QWidget* made = appModelComposerFactory(*model, facts, std::move(context))(room, std::nullopt, nullptr);
    auto* composer = qobject_cast<Composer*>(made);
    EXPECT_NE(composer, nullptr);
    return std::unique_ptr<Composer>(composer);
  }
  // Writes the bytes and returns the path. A size of zero or more then sets the file's length, so
  // a huge file needs only a few real bytes; -1 keeps the length written.
  QString fileWith(const QString& name, const QByteArray& bytes, qint64 size = -1) {
    const QString path = folder.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    if (size >= 0) {
      EXPECT_TRUE(file.resize(size));  // sparse: no disk space taken
    }
    return path;
  }
  // The scripted core records each call as one line of text that begins with its name, so a prefix
  // such as "upload" counts the calls of one kind.
  std::size_t callsStarting(const std::string& prefix) const {
    return static_cast<std::size_t>(
        std::count_if(core->calls.begin(), core->calls.end(),
                      [&prefix](const std::string& call) { return call.starts_with(prefix); }));
  }

  // True when any file under `root` holds the text's bytes as they are.
  static bool anyFileHolds(const std::filesystem::path& root, const std::string& text) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
      if (!entry.is_regular_file()) continue;
      // Read as binary, so that the bytes compared are those on the disk.
      std::ifstream file(entry.path(), std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
      if (bytes.find(text) != std::string::npos) return true;
    }
    return false;
  }

  QTemporaryDir folder;
  QStringList picked;
};

TEST_F(AppModelComposerTest, DraftsAreKeptSealedInTheOwnersStoreAndGoWithIt) {
  const std::string words = "plans for the merger";
  {
    auto composer = makeComposer("r1");
    // The new composer's read of the stored draft finishes before the words are put in the field.
    main.drain();
    composer->field()->setPlainText(QString::fromStdString(words));
    // Drained while the composer still lives, so the draft is written before the block's end
    // destroys it.
    main.drain();
  }
  // The scans below mean something only once no write is under way; otherwise they could run
  // before the words reach the disk.
  EXPECT_FALSE(model->drafts().writing());
  // The settings lie in the test's folder and the drafts in the fixture's store, so both places
  // are searched.
  EXPECT_FALSE(anyFileHolds(folder.path().toStdString(), words)) << "not in the settings";
  EXPECT_FALSE(anyFileHolds(storeFixture.root, words)) << "nowhere in the clear";

  auto again = makeComposer("r1");
  EXPECT_EQ(again->field()->toPlainText(), QString()) << "the store is read off the main thread";
  main.drain();
  EXPECT_EQ(again->field()->toPlainText(), QString::fromStdString(words));
  EXPECT_EQ(makeComposer("r2")->field()->toPlainText(), QString()) << "another room's draft is its own";
  // The composer is gone before the sign-out, so the model signs out with no composer open on the
  // draft.
  again.reset();

  // Read before the sign-out, because the id is needed afterwards to ask for the store by its
  // owner.
  const std::string owner = model->owner().value();
  ASSERT_TRUE(run(model->signOut(true)));
  EXPECT_FALSE(storeExists(owner)) << "the drafts went with the store";
  EXPECT_FALSE(anyFileHolds(storeFixture.root, words));
  // Opening a store for the same owner again must bring none of the old drafts back.
  const auto reopened = stores->open(owner);
  EXPECT_TRUE(reopened->list("draft:").empty());
}

TEST_F(AppModelComposerTest, OnlyDraftKeysReachTheStore) {
  // Two keys lack the "draft:" prefix, "drafts" only just, and two have it but hold a slash or a
  // backslash.
  for (const char* key : {"lastEmail", "draft:a/b", "draft:a\\b", "drafts"}) {
    SCOPED_TRACE(key);
    // A write throws in the call itself, while a read reports its failure through its outcome.
    EXPECT_THROW(model->setDraft(key, std::string("x")), std::invalid_argument);
    EXPECT_TRUE(outcomeOf(model->draft(key)).failure);
  }
}

TEST_F(AppModelComposerTest, ARefusedQueueGivesTheTextBack) {
  auto composer = makeComposer("r1");
  composer->field()->setPlainText(QStringLiteral("hello"));
  core->queueRefusal = "invalid message";
  composer->send();
  // send() empties the field at once, before the core has answered; the refusal is known only
  // after the drain, which brings the text back.
  EXPECT_EQ(composer->field()->toPlainText(), QString());
  main.drain();
  EXPECT_EQ(model->error(), "This message can't be sent: it is too long, or holds something that can't be sent.");
  EXPECT_EQ(composer->field()->toPlainText(), QStringLiteral("hello"));

  core->queueRefusal.reset();
  // Nothing is typed again: the text given back is what this second send takes.
  composer->send();
  main.drain();
  EXPECT_EQ(composer->field()->toPlainText(), QString());
  // One entry after two sends: the refused one left nothing in the outbox.
  ASSERT_EQ(model->outbox().at("r1").size(), 1u);
  EXPECT_EQ(model->outbox().at("r1")[0].payload->text, "hello");
}

// A message list's send (a deletion from a row's menu) answers a refusal with its sentence, for
// the row to show.
TEST_F(AppModelComposerTest, AListsRefusedSendAnswersItsSentence) {
  AppModelHistory history(*model, std::make_shared<AppModelFacts>(*model));
  core->queueRefusal = "invalid message";
  model::Payload payload;
  payload.kind = model::MessageKind::message;
  payload.text = "hello";
  std::optional<model::Done> sent;
  async::start<model::Done>(main, history.send("r1", payload),
                            [&sent](async::detail::Outcome<model::Done> outcome) { sent = outcome.value; });
  // The send does its work on main, so `sent` is filled only by this drain.
  main.drain();
  // Two separate questions: whether the send finished with an answer at all, and whether that
  // answer is a refusal.
  ASSERT_TRUE(sent.has_value());
  ASSERT_FALSE(*sent);
  EXPECT_EQ(sent->error().message,
            "This message can't be sent: it is too long, or holds something that can't be sent.");
  // The room has no entry at all, not even an empty one.
  EXPECT_FALSE(model->outbox().contains("r1"));
}

TEST_F(AppModelComposerTest, PickedFilesGoThroughTheSessionsUpload) {
  picked = {fileWith(QStringLiteral("notes.txt"), "abc"),
            fileWith(QStringLiteral("huge.iso"), "x", kMaxImportedFileBytes + 1)};
  auto composer = makeComposer("r1");
  composer->importFiles();
  main.drain();
  // Two files were picked and one upload was made, so the huge one never reached the core.
  ASSERT_EQ(callsStarting("upload"), 1u);
  // The recorded call holds the room, the name, the type worked out for the file and its content.
  EXPECT_NE(std::find(core->calls.begin(), core->calls.end(), "upload r1 notes.txt text/plain abc"), core->calls.end());
  ASSERT_EQ(model->outbox().at("r1").size(), 1u);
  const model::Payload& sent = *model->outbox().at("r1")[0].payload;
  // Nothing was typed, so the message carries the file alone.
  EXPECT_EQ(sent.text, "");
  ASSERT_TRUE(sent.files);
  EXPECT_EQ(sent.files->at(0).name, "notes.txt");
  // The refusal names its file and does not hold back the other one.
  EXPECT_EQ(model->error(),
            "\u201C"
            "huge.iso\u201D is too large to send.");
}

TEST_F(AppModelComposerTest, TheKeysStateReachesTheSendButton) {
  auto composer = makeComposer("r1");
  composer->field()->setPlainText(QStringLiteral("hello"));
  auto* send = desktop::testing::widgetNamed<QToolButton>(composer.get(), QStringLiteral("Send"));
  ASSERT_NE(send, nullptr);
  EXPECT_TRUE(send->isEnabled());
  model::testing::seed(*model).account().keys.set(bridge::KeysNeed::link);
  // There is no drain in between: the button must follow within the call that sets the state.
  EXPECT_FALSE(send->isEnabled());
  model::testing::seed(*model).account().keys.set(bridge::KeysNeed::ready);
  EXPECT_TRUE(send->isEnabled());
}

// The composer follows its own room keyed: the room coming into the list and its partner's new name
// reach the placeholder; another room's change leaves it as it is.
TEST_F(AppModelComposerTest, ThePlaceholderFollowsItsOwnRoomAndItsPeople) {
  model::testing::seed(*model).histories().loadActive = 3;  // no load starts
  auto composer = makeComposer("D");
  main.drain();
  // The room is not in the list yet, so there is no partner to name.
  EXPECT_EQ(composer->field()->placeholderText(), QStringLiteral("Message"));

  model::RoomSummary direct{"D", model::RoomType::dm, "full", "active", std::nullopt, 1, 10, std::nullopt, 10u};
  model::RoomSummary other{"G", model::RoomType::group, "full", "active", std::nullopt, 1, 10, std::nullopt, 10u};
  // The members and the person come before the room, so the name is already known when the room's
  // arrival updates the placeholder.
  model::testing::seed(*model).directory().members.set({{"D", {{"alice", "member"}, {"bob", "member"}}}});
  model::testing::seed(*model).directory().people.edit(
      [](auto& all) { all["bob"] = model::Person{"bob", "Bob"}; });
  model::testing::seed(*model).directory().rooms.set({direct, other});
  main.drain();
  EXPECT_EQ(composer->field()->placeholderText(), QStringLiteral("Message Bob")) << "the room came";

  model::testing::seed(*model).directory().people.edit(
      [](auto& all) { all["bob"] = model::Person{"bob", "Robert"}; });
  main.drain();
  EXPECT_EQ(composer->field()->placeholderText(), QStringLiteral("Message Robert")) << "the partner renamed";

  // A mark set by hand: an update of the placeholder would write over it, so finding it unchanged
  // shows that none took place.
  composer->field()->setPlaceholderText(QStringLiteral("untouched"));
  // The list is set again as a whole, but only G differs, its last number going from 10 to 11.
  other.lastSeq = 11;
  model::testing::seed(*model).directory().rooms.set({direct, other});
  main.drain();
  EXPECT_EQ(composer->field()->placeholderText(), QStringLiteral("untouched")) << "another room changed";

  // Without its room the composer falls back to the plain text it began with.
  model::testing::seed(*model).directory().rooms.set({other});
  main.drain();
  EXPECT_EQ(composer->field()->placeholderText(), QStringLiteral("Message")) << "the room went";
}

}  // namespace
}  // namespace corvane::app::desktop
